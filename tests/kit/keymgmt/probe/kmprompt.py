# Runs the prompt probe on a pseudo-terminal: waits for the prompt, types the line and
# prints what the terminal showed (hex), so the caller can tell the input was not echoed.
import os, pty, sys, time

probe, out, line = sys.argv[1], sys.argv[2], sys.argv[3]
pid, fd = pty.fork()
if pid == 0:
    os.execv(probe, [probe, "Password: ", out])
shown = b""
deadline = time.time() + 120
while b"Password: " not in shown and time.time() < deadline:
    try:
        shown += os.read(fd, 1024)
    except OSError:
        break
os.write(fd, line.encode() + b"\n")
while True:
    try:
        chunk = os.read(fd, 1024)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.hex() + "\n")
sys.exit(os.waitstatus_to_exitcode(status))
