"""The main chunk of a generated case in the assembler's text form: a line of the source per command, and
loads of numbers, texts and tables into registers."""
import os

code = []
lines = [0]  # the last source line written


def newline():
    lines[0] += 1
    code.append(".line %d" % lines[0])


def load(reg, value):
    """Loads a number, a text, a table {key: value} or a list (a table from index 0) into register reg."""
    if isinstance(value, dict):
        code.append("        NEWTABLE %d 0 %d" % (reg, len(value)))
        for k, v in value.items():
            code.append('        SETTABLE %d "%s" #%s' % (reg, k, v))
    elif isinstance(value, list):
        code.append("        NEWTABLE %d %d 0" % (reg, len(value)))
        for i, v in enumerate(value):
            code.append("        SETTABLE %d #%d #%s" % (reg, i, v))
    elif isinstance(value, str):
        code.append('        LOADCONST %d "%s"' % (reg, value))
    else:
        code.append("        LOADCONST %d #%s" % (reg, value))


def call(name, *args):
    """Calls the command name with the arguments, without results, on a line of its own."""
    newline()
    code.append('        GETGLOBAL 0 "%s"' % name.lower())
    for i, a in enumerate(args):
        load(i + 1, a)
    code.append("        CALL 0 %d 1" % (len(args) + 1))


def write_case(script, header, expected=None):
    """Writes the case's applet.qvs (the header, then the code) into the folder of script, and its
    expected.txt of the expected lines when there are any; returns the folder."""
    here = os.path.dirname(os.path.abspath(script))
    with open(os.path.join(here, "applet.qvs"), "w") as f:
        f.write(header + "\n".join(code) + "\n")
    if expected is not None:
        with open(os.path.join(here, "expected.txt"), "w") as f:
            f.write("\n".join(expected) + "\n")
    return here
