#!/usr/bin/python3
"""Drives the real program from outside, as a user with a screen reader would.

Opens the sine editor from the control bar, types values into its readouts,
presses Run and checks that the file is there, all through AT-SPI on a real
X server. Run it through run_ui_check.sh (Xvfb, a session bus and the
accessibility bus); it needs Debian's python3-pyatspi.

    drive_sine_editor.py <output folder> <screenshot.png>
"""
import os
import subprocess
import sys
import time

import pyatspi


def find(root, pred, depth=0, max_depth=40):
    """Depth-first search of the accessible tree."""
    try:
        if pred(root):
            return root
        if depth >= max_depth:
            return None
        for i in range(root.childCount):
            hit = find(root.getChildAtIndex(i), pred, depth + 1, max_depth)
            if hit is not None:
                return hit
    except Exception:  # objects can vanish while we walk
        return None
    return None


def wait_for(pred, what, timeout=15.0):
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.time() + timeout
    while time.time() < end:
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != "ondrel":
                continue
            hit = find(app, pred)
            if hit is not None:
                return hit
        time.sleep(0.2)
    raise SystemExit(f"not found: {what}")


def named(role, name):
    return lambda a: a.getRoleName() == role and a.name == name


def press(acc):
    acc.queryAction().doAction(0)


def click(acc):
    """A real left click at the centre of the object, through the X server."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, pyatspi.MOUSE_B1C)
    time.sleep(0.5)


def type_into(acc, text):
    """Focus a readout, empty it, type the text key by key and press Return."""
    acc.queryComponent().grabFocus()
    time.sleep(0.2)
    acc.queryEditableText().setTextContents("")
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    time.sleep(0.2)
    pyatspi.Registry.generateKeyboardEvent(0xFF0D, None, pyatspi.KEY_SYM)  # Return
    time.sleep(0.3)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def main():
    out_dir, shot = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)

    periodic = wait_for(named("check box", "Periodic signals"), "Periodic signals button")
    click(periodic)
    try:
        click(wait_for(lambda a: a.name == "Sine wave" and a.getRoleName() == "push button", "Sine wave icon", 3.0))
    except SystemExit:
        # The waveform popup is not exposed to AT-SPI: click its first icon,
        # which the popup puts level with the button, just right of the bar.
        print("popup not accessible; clicking its first icon by position")
        box = periodic.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(box.x + box.width + 66, box.y + 67, pyatspi.MOUSE_B1C)
        time.sleep(0.5)
    # The editor is a top-level widget named after its title.
    editor = wait_for(lambda a: a.name == "Sine wave" and a.getRoleName() in ("frame", "filler", "window")
                      and a.childCount > 3, "Sine wave editor")

    def control(role, name):
        hit = find(editor, named(role, name))
        if hit is None:
            raise SystemExit(f"editor has no {role} '{name}'")
        return hit

    type_into(control("text", "Destination"), out_dir)
    type_into(control("text", "Signal name"), "atspi_tone")
    type_into(control("text", "Amplitude readout"), "12")        # clamped to 10
    type_into(control("text", "Sine frequency readout"), "440")
    type_into(control("text", "Sampling frequency readout"), "8000")
    type_into(control("text", "Number of samples readout"), "5000")
    type_into(control("text", "DC level readout"), "0.5")
    checks = {
        "Amplitude readout": "10",
        "Sine frequency readout": "440",
        "Sampling frequency readout": "8000",
        "Number of samples readout": "5000",
        "DC level readout": "0.5",
    }
    failures = []
    for name, want in checks.items():
        got = text_of(control("text", name))
        print(f"{name}: {got!r}")
        if got != want:
            failures.append(f"{name} shows {got!r}, expected {want!r}")

    press(control("push button", "Run"))
    path = os.path.join(out_dir, "atspi_tone.h5")
    end = time.time() + 20
    status = ""
    while time.time() < end:
        status = text_of(control("text", "Status"))
        if status.startswith("Signal synthesis completed.") or status.startswith("Error"):
            break
        time.sleep(0.2)
    print("status:", status.replace("\n", " | "))
    gauge = control("progress bar", "The percentage (%) synthesized signal") if find(
        editor, named("progress bar", "The percentage (%) synthesized signal")) else None
    if gauge is not None:
        print("gauge:", gauge.queryValue().currentValue)
    if not os.path.isfile(path):
        failures.append(f"no file at {path}")
    if path not in status:
        failures.append("status does not name the file")
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", shot], check=True)
    if failures:
        raise SystemExit("; ".join(failures))
    print("OK", path)


if __name__ == "__main__":
    main()
