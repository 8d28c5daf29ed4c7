"""A process and its descendants read from /proc: names, CPU time and memory."""
import os
import signal
import sys
import time
from pathlib import Path

# The end-to-end layer's way of ending a child process.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / 'e2e'))
from processes import end_process  # noqa: E402


def read_stat(path):
    """(name, ppid, cpu ticks) from a /proc stat file; None when it is gone."""
    try:
        text = Path(path).read_text()
    except OSError:
        return None
    name = text[text.index('(') + 1:text.rindex(')')]
    fields = text[text.rindex(')') + 2:].split()
    return name, int(fields[1]), int(fields[11]) + int(fields[12])


def tree(root_pid):
    """{pid: (name, cpu ticks)} of root_pid and all its descendants."""
    stats = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            stat = read_stat(f'/proc/{entry}/stat')
            if stat:
                stats[int(entry)] = stat
    members, frontier = {}, [root_pid]
    while frontier:
        pid = frontier.pop()
        if pid in stats and pid not in members:
            members[pid] = (stats[pid][0], stats[pid][2])
            frontier.extend(p for p, s in stats.items() if s[1] == pid)
    return members


def threads(pids):
    """{(pid, process name, thread name): cpu ticks} of every thread of `pids`."""
    out = {}
    for pid, (pname, _) in pids.items():
        try:
            tids = os.listdir(f'/proc/{pid}/task')
        except OSError:
            continue
        for tid in tids:
            stat = read_stat(f'/proc/{pid}/task/{tid}/stat')
            if stat:
                out[(int(tid), pname, stat[0])] = stat[2]
    return out


def memory_kb(pid):
    """(PSS, USS, anonymous PSS) in kB: proportional memory; the private part that no other
    process shares; and the part of PSS that is anonymous (heaps, stacks), which, unlike pages
    of files, other processes mapping the same libraries do not change."""
    values = {}
    try:
        for line in Path(f'/proc/{pid}/smaps_rollup').read_text().splitlines():
            key, _, rest = line.partition(':')
            if key in ('Pss', 'Private_Clean', 'Private_Dirty', 'Pss_Anon'):
                values[key] = int(rest.split()[0])
    except OSError:
        pass
    return (values.get('Pss', 0), values.get('Private_Clean', 0) + values.get('Private_Dirty', 0),
            values.get('Pss_Anon', 0))


def tree_memory(root_pid):
    """{pid: (name, PSS kB, USS kB, anonymous PSS kB)} of root_pid and all its descendants."""
    return {pid: (name, *memory_kb(pid)) for pid, (name, _) in tree(root_pid).items()}


def per_process(memory, which):
    """MB by process name from tree_memory's {pid: (name, PSS kB, USS kB, anonymous kB)};
    `which` 0 is PSS, 1 is USS, 2 anonymous."""
    out = {}
    for name, *values in memory.values():
        out[name] = out.get(name, 0) + values[which] / 1024
    return out


def other_webkit_processes(members):
    """WebKit processes on the machine outside the measured tree: they share library pages
    with it and so lower its PSS."""
    count = 0
    for entry in os.listdir('/proc'):
        if entry.isdigit() and int(entry) not in members:
            stat = read_stat(f'/proc/{entry}/stat')
            count += bool(stat and stat[0].startswith('WebKit'))
    return count


def cpu_ticks(pid):
    stat = read_stat(f'/proc/{pid}/stat')
    return stat[2] if stat else 0


def stop(process, seen):
    """Ends the program and every process it started, each by its own id."""
    end_process(process)
    deadline = time.monotonic() + 5
    for pid, (name, _) in seen.items():
        while Path(f'/proc/{pid}').exists() and (read_stat(f'/proc/{pid}/stat') or ('',))[0] == name:
            if time.monotonic() > deadline:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
