"""The error handler that the generated cases install with RaiseOnError: it prints the code, the message,
the command and the line of each error and lets the applet go on."""


def handler_function(line):
    """The handler's function block, its definition placed after the main chunk's last line."""
    return """
.function handler
    .params 4
    .linedefined %d
.line %d
        GETGLOBAL 4 "consoleprint"
        MOVE 5 0 0
        MOVE 6 1 0
        MOVE 7 2 0
        MOVE 8 3 0
        CALL 4 5 1
        RETURN 0 1 0
.end
""" % (line + 1, line + 2)
