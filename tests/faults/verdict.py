# What a run showed at its end: the runtime error report, the terminal given
# back, and the DOS code an injected error must come out as.
import os
import re

ENTER = b"\x1b[?1049h"
LEAVE = b"\x1b[?1049l"
# Written at the cursor, so it may end a line that holds other text.
RUNTIME_ERROR = re.compile(r"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.$")

# The one table of the runtime, as the SysOp reads it: code per errno, and
# for a plain I/O error the direction decides between 100 and 101.
DOS_CODES = {"ENOSPC": 101, "EROFS": 150, "EACCES": 5, "EIO": {"read": 100, "write": 101}}


def dos_code(error_name, direction):
    code = DOS_CODES[error_name]
    return code[direction] if isinstance(code, dict) else code


def accepted_codes(error_name, injected_calls):
    codes = set()
    for call in injected_calls:
        codes.add(dos_code(error_name, call.direction))
        # Closing a file, asking for its size or its flags, or looking its
        # name up is neither a read nor a write.
        if (call.name in ("close", "fcntl") or call.kind in ("walk", "presence")
                or (call.name == "newfstatat" and "AT_EMPTY_PATH" in call.args)):
            codes.update({dos_code(error_name, "read"), dos_code(error_name, "write")})
    return codes


def final_text(out):
    """The plain rows printed after the program left the alternate screen."""
    end = out.rfind(LEAVE)
    return out[end + len(LEAVE):].decode("utf-8", "replace") if end >= 0 else None


def final_lines(out):
    text = final_text(out)
    return [line for line in (text or "").replace("\r\n", "\n").split("\n") if line.strip()]


def terminal_problems(out):
    """The terminal given back: after the last time the program took the
    screen it asked for default colours, a visible cursor and the main
    screen, and only plain text followed."""
    entered = out.rfind(ENTER)
    left = out.rfind(LEAVE)
    if entered < 0:
        return ["the program never took the screen"]
    if left < entered:
        return ["the alternate screen was not left at the end"]
    tail = out[entered:left]
    problems = [f"no {name} after the last frame" for name, sequence in
                (("default colours", b"\x1b[0m"), ("visible cursor", b"\x1b[?25h")) if sequence not in tail]
    if b"\x1b" in out[left + len(LEAVE):]:
        problems.append("escape sequences after the final text")
    return problems


def runtime_error(out):
    """(code, place) of the report on the last line of the final text, or None."""
    lines = final_lines(out)
    if not lines:
        return None
    match = RUNTIME_ERROR.search(lines[-1].rstrip())
    return (int(match[1]), f"{match[2]}:{match[3]}") if match else None


def mentions_runtime_error(out):
    return "Runtime error" in (final_text(out) or "")


class Places:
    """Turns XXXX:YYYY back into the source file and line of the check: the
    segment is a hash of the file's name, the offset its line."""

    def __init__(self, source_root):
        self.files = {}
        for top in ("installer", "console", "hostfiles", "support", "runtime"):
            for folder, _, names in os.walk(os.path.join(source_root, top)):
                for name in names:
                    if name.endswith((".cpp", ".h")):
                        self.files[segment(name)] = os.path.relpath(os.path.join(folder, name), source_root)

    def name(self, place):
        seg, line = place.split(":")
        return f"{self.files.get(int(seg, 16), '?')}:{int(line, 16)}"


def segment(file_name):
    value = 2166136261
    for byte in file_name.encode():
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return (value ^ (value >> 16)) & 0xFFFF

