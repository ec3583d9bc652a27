# Runs the tool on a pseudo-terminal in a folder: answers each password prompt (a text
# ending in " : ") with the next line given, then prints everything the terminal
# showed and ends with the tool's own exit status (99 when it did not exit by itself).
import os, pty, select, signal, sys, time

folder, count = sys.argv[1], int(sys.argv[2])
answers, args = sys.argv[3:3 + count], sys.argv[3 + count:]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.execv(args[0], args)
shown = b""
deadline = time.time() + 60
for n, answer in enumerate(answers):
    while shown.count(b" : ") < n + 1 and time.time() < deadline:
        if not select.select([fd], [], [], max(0.0, deadline - time.time()))[0]:
            break
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.write(fd, answer.encode() + b"\n")
while True:
    ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.time()))
    if not ready:
        # A run that waits for more than it was given is stopped, never left hanging.
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        sys.stdout.write(shown.decode("utf-8", "replace"))
        sys.exit(98)
    try:
        chunk = os.read(fd, 1024)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode("utf-8", "replace"))
sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 99)
