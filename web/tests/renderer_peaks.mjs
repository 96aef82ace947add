// The peak resident memory (VmHWM, MiB) of each of the browser's
// renderer processes that this process started, by pid: a page's
// renderer holds the page and its workers.
import { readFileSync, readdirSync } from 'node:fs';

export function rendererPeaks() {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const peaks = new Map();
  for (const pid of parent.keys()) {
    let up = pid;
    while (up && up !== process.pid) up = parent.get(up);
    if (up !== process.pid) continue;
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const hwm = /VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (hwm) peaks.set(pid, Number(hwm[1]) / 1024);
    } catch { /* gone */ }
  }
  return peaks;
}

// How much the peak of the renderer that grew most rose from before.
export function peakGrowth(before, after = rendererPeaks()) {
  let most = 0;
  for (const [pid, peak] of after) if (before.has(pid)) most = Math.max(most, peak - before.get(pid));
  return most;
}
