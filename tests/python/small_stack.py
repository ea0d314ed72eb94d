"""Runs test code on a thread with a small stack (256 KiB unless asked otherwise), in a child
interpreter, so that an overflowed stack fails the test that asked instead of ending pytest."""

import os
import subprocess
import sys

# Appended to the child's code, which defines `work()`: runs it on the small thread and prints
# "done", or the traceback of what it raised.
_SMALL_THREAD = """
import threading as _threading, traceback as _traceback
_failed = []
def _guarded():
    try:
        work()
    except BaseException:
        _failed.append(_traceback.format_exc())

_threading.stack_size({stack_bytes})
_thread = _threading.Thread(target=_guarded)
_thread.start()
_thread.join()
print(_failed[0] if _failed else "done")
"""


def run_on_small_stack(code, timeout=300, stack_bytes=256 * 1024):
    child = code + _SMALL_THREAD.format(stack_bytes=stack_bytes)
    done = subprocess.run([sys.executable, "-c", child], env=os.environ, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split()[-1] == "done", done.stdout[-3000:]
