#!/usr/bin/env bash
# Writes the bash completion of ondrel-cli from the program's own help: its
# commands, help topics, waveform keys, each command's options, each key's
# generator arguments and the format words.
# usage: make_bash_completion.sh ONDREL_CLI OUTPUT
set -euo pipefail
cli=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cli_lists.sh
. "$here/cli_lists.sh"

words() { tr '\n' ' ' | sed 's/ *$//'; }

commands=$(cli_commands "$cli" | words)
keys=$(cli_keys "$cli" | words)
topics=$( (cli_topics "$cli"; cli_commands "$cli"; cli_keys "$cli") | awk '!seen[$0]++' | words)
write_formats=$(cli_write_formats "$cli" | words)
types=$(cli_types "$cli" | words)
from_kinds=$( (cli_route_kinds "$cli" convert; cli_route_kinds "$cli" merge) | sort -u | words)
convert_to=$(cli_route_kinds "$cli" convert to | words)
merge_to=$(cli_route_kinds "$cli" merge to | words)
[[ -n $types && -n $from_kinds && -n $convert_to && -n $merge_to ]] || {
  echo "make_bash_completion.sh: $cli help yields no type, route or format words" >&2
  exit 1
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
{
  cat <<HEAD
# bash completion of ondrel-cli, generated from its help by make_bash_completion.sh; do not edit.

_ondrel_cli_key_options() {
  case \$1 in
HEAD
  for k in $keys; do
    printf '    %s) echo "%s" ;;\n' "$k" "$(cli_key_options "$cli" "$k" | words)"
  done
  printf '  esac\n}\n\n_ondrel_cli_command_options() {\n  case $1 in\n'
  for c in $commands; do
    [[ $c == help ]] && continue
    printf '    %s) echo "%s" ;;\n' "$c" "$( (cli_command_options "$cli" "$c"; echo --help) | sort -u | words)"
  done
  printf '  esac\n}\n\n'
  cat <<BODY
_ondrel_cli() {
  local cur prev command key i
  cur=\${COMP_WORDS[COMP_CWORD]}
  prev=\${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=(\$(compgen -W "$commands --help --version" -- "\$cur"))
    return
  fi
  command=\${COMP_WORDS[1]}
  case \$prev in
    --format) COMPREPLY=(\$(compgen -W "$write_formats" -- "\$cur")); return ;;
    --type | --signal-type) COMPREPLY=(\$(compgen -W "$types" -- "\$cur")); return ;;
    --from) COMPREPLY=(\$(compgen -W "$from_kinds" -- "\$cur")); return ;;
    --to)
      if [[ \$command == merge ]]; then
        COMPREPLY=(\$(compgen -W "$merge_to" -- "\$cur"))
      else
        COMPREPLY=(\$(compgen -W "$convert_to" -- "\$cur"))
      fi
      return ;;
    --dest | --recipe) COMPREPLY=(\$(compgen -f -- "\$cur")); return ;;
  esac
  case \$command in
    help)
      ((COMP_CWORD == 2)) && COMPREPLY=(\$(compgen -W "$topics" -- "\$cur"))
      return ;;
    generate)
      key=
      for ((i = 2; i < COMP_CWORD; i++)); do
        case " $keys " in *" \${COMP_WORDS[i]} "*) key=\${COMP_WORDS[i]} ;; esac
      done
      if [[ -z \$key && \$cur != -* ]]; then
        COMPREPLY=(\$(compgen -W "$keys" -- "\$cur"))
      elif [[ -n \$key ]]; then
        COMPREPLY=(\$(compgen -W "\$(_ondrel_cli_key_options "\$key") --help" -- "\$cur"))
      else
        COMPREPLY=(\$(compgen -W "\$(_ondrel_cli_command_options generate)" -- "\$cur"))
      fi
      return ;;
  esac
  if [[ \$cur == -* ]]; then
    COMPREPLY=(\$(compgen -W "\$(_ondrel_cli_command_options "\$command")" -- "\$cur"))
  else
    COMPREPLY=(\$(compgen -f -- "\$cur"))
  fi
}
complete -o filenames -o bashdefault -F _ondrel_cli ondrel-cli
BODY
} >"$tmp"
bash -n "$tmp"
mv "$tmp" "$out"
