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

/** Resident memory of a process in MB (0 once it is gone). */
export function rssMb(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}
