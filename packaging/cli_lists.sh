# Lists read from ondrel-cli's own help, for the manual page and the bash
# completion: whatever the program says it accepts is what they offer.
# Sourced by cli_manual_sections.sh and make_bash_completion.sh; each function
# takes the path of ondrel-cli as its first argument and fails when the help
# yields nothing.

# The commands of the usage lines: "ondrel-cli generate ...", "ondrel-cli list|summary|dump ...".
cli_commands() {
  local out
  out=$("$1" --help | grep -oE 'ondrel-cli [a-z][a-z|-]*' | cut -d' ' -f2 | tr '|' '\n' | awk '!seen[$0]++')
  [[ -n $out ]] || { echo "no commands in $1 --help" >&2; return 1; }
  printf '%s\n' "$out"
}

# The named help topics: "help topics (ondrel-cli help TOPIC): generate, recipe, formats, ..., a waveform key ...".
cli_topics() {
  local out
  out=$("$1" --help | awk '/^help topics/ { on = 1 } on && /^$/ { exit } on' | tr '\n' ' ' |
    sed 's/^[^:]*://; s/a waveform key.*//' | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -E '^[a-z][a-z-]*$' || true)
  [[ -n $out ]] || { echo "no help topics in $1 --help" >&2; return 1; }
  printf '%s\n' "$out"
}

# The waveform keys: the indented names below "waveform keys:".
cli_keys() {
  local out
  out=$("$1" --help | awk '/keys:$/ { on = 1; next } on && !/^  [a-z]/ { exit } on { print $1 }')
  [[ -n $out ]] || { echo "no waveform keys in $1 --help" >&2; return 1; }
  printf '%s\n' "$out"
}

# Every --option named in a help text (stdin).
options_in() {
  grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--ARG' | sort -u
}

# The options of a command (its help), or of generate for one waveform key.
cli_command_options() { "$1" help "$2" | options_in; }
cli_key_options() { "$1" generate "$2" --help | options_in; }

# The format words of generate --format: the names in the first column of "Formats ondrel-cli writes".
cli_write_formats() {
  local out
  out=$("$1" help formats | awk '/^Formats ondrel-cli writes/ { on = 1; next } on && /^$/ { exit }
                                 on && /^  [A-Za-z0-9]+ +\./ { print $1 }')
  [[ -n $out ]] || { echo "no formats in $1 help formats" >&2; return 1; }
  printf '%s\n' "$out"
}

# The kinds of convert's or merge's routes ("  parquet -> hdf5 ..."): sources, or targets with "to".
cli_route_kinds() {
  local field=1
  [[ ${3:-} == to ]] && field=3
  "$1" help "$2" | awk -v f="$field" '/^  [a-z0-9]+ -> [a-z0-9]+/ { print $f }' | sort -u
}

# The numeric-type words of generate --type.
cli_types() { "$1" help generate | grep -- '--type' | grep -oE '[a-z]+_point' | sort -u; }
