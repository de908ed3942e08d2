// Page source that watches the page's main thread: long tasks where the engine reports them, else
// the gaps between the ticks of a message-channel loop, which runs whenever the thread is free.
// `window.__stallWatch` keeps the longest, the step it fell in (set `step` as the test goes) and
// the longest of each step.

export const STALL_WATCH = `
  const w = window.__stallWatch = { longest: 0, where: '', step: 'start', kind: 'ticks', steps: {} };
  const note = (ms) => {
    w.steps[w.step] = Math.max(w.steps[w.step] ?? 0, Math.round(ms));
    if (ms > w.longest) { w.longest = ms; w.where = w.step; }
  };
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    w.kind = 'longtask';
    new PerformanceObserver((list) => list.getEntries().forEach((e) => note(e.duration))).observe({ type: 'longtask' });
  } else {
    let last = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      note(now - last);
      last = now;
      setTimeout(() => channel.port2.postMessage(0), 4);
    };
    channel.port2.postMessage(0);
  }
`;
