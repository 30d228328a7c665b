#!/usr/bin/python3
# Finds the demo's instruments over AT-SPI, prints their names and values and
# turns the sampling-frequency dial and the sample-count tumbler through the
# Value interface. Run inside the same D-Bus session as the demo.
import sys, time
import pyatspi

def find_app(name, tries=50):
    for _ in range(tries):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    sys.exit("application %s not found" % name)

def walk(node, out):
    for child in node:
        if child is None:
            continue
        out.append(child)
        walk(child, out)
    return out

app = find_app("instrument_demo")
objs = walk(app, [])
wanted = {"dial", "spin button", "progress bar"}
found = {}
for o in objs:
    role = o.getRoleName()
    if role in wanted:
        v = o.queryValue()
        print("%-13s %-40r value=%g min=%g max=%g" % (role, o.name, v.currentValue, v.minimumValue, v.maximumValue))
        found[o.name] = o
fs = found["Sampling frequency"].queryValue()
fs.currentValue = 96000.0
time.sleep(0.3)
print("fs after set:", fs.currentValue)
samples = found["Number of samples"].queryValue()
samples.currentValue = 8
time.sleep(0.3)
print("samples index after set:", samples.currentValue)
