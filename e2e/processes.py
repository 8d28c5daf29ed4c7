"""Ending a child process: asked first (SIGTERM), killed if it is still there after its grace."""
import subprocess


def end_process(process, grace=5):
    """Ends `process` (a subprocess.Popen) unless it has ended already, and reaps it."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
