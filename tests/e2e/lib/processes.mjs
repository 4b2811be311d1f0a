// The processes of a running program, read from /proc: for tests that look at
// its web process and benchmarks that add up its memory.
import { readFileSync, readdirSync } from 'node:fs';

/** Every process now running: id, parent id and name. */
function allProcesses() {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      out.push({ pid: Number(entry), ppid: Number(stat.slice(close + 2).split(' ')[1]), name: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {}
  }
  return out;
}

/** Processes whose parent is `pid`. */
export function childProcesses(pid) {
  return allProcesses()
    .filter((p) => p.ppid === pid)
    .map(({ pid: child, name }) => ({ pid: child, name }));
}

/** `pid`'s descendants, children before their own children. */
export function processTree(pid) {
  const all = allProcesses();
  const tree = [];
  const walk = (parent) => {
    for (const p of all) if (p.ppid === parent) { tree.push({ pid: p.pid, name: p.name }); walk(p.pid); }
  };
  walk(pid);
  return tree;
}

/** Ids of the program's web processes (its children named WebKitWebProcess). */
export function webProcesses(programPid) {
  return childProcesses(programPid).filter((p) => p.name.startsWith('WebKitWebProces')).map((p) => p.pid);
}

/** The threads of `pid` with their name and nice value. */
export function threads(pid) {
  const out = [];
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      // Fields after the name: state is field 3, nice field 19.
      out.push({ tid: Number(tid), name: stat.slice(stat.indexOf('(') + 1, close), nice: Number(stat.slice(close + 2).split(' ')[16]) });
    } catch {}
  }
  return out;
}

/** Resident memory of a process in MB (0 once it is gone). */
export function rssMb(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

/**
 * Proportional memory of a process in MB: its own pages plus its share of
 * pages it shares (libraries mapped by every process count once over all).
 */
export function pssMb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}
