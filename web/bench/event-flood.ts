// A flood of captures reaching the page: "history://entry-added" at 1,000 a second for 10 s (and 200 KB texts at
// 200 a second), in Chromium with the fake bridge, while a command is sent every 20 ms. Prints the commands' round
// trips, the page's layouts and its JavaScript heap. Run with `npm run bench`; not part of the tests.
import { historyEntry, launchChromium, openPanel, servePage } from "../tests/browser/harness";

const SECONDS = 10;
const RUNS = [
  { name: "1,000 captures/s, 100-byte texts", perSecond: 1000, textBytes: 100 },
  { name: "200 captures/s, 200 KB texts", perSecond: 200, textBytes: 200 * 1024 },
];

const percentile = (values: number[], share: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))];

const server = await servePage();
const browser = await launchChromium();
try {
  for (const run of RUNS) {
    const history = Array.from({ length: 200 }, (_, i) => historyEntry(i + 1, { text: `entry ${i}` }));
    const { page, problems } = await openPanel(browser, server.url, { history });
    await page.locator('[role="group"] li').first().waitFor({ state: "attached" });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const metrics = async () =>
      Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    await cdp.send("HeapProfiler.collectGarbage");
    const before = await metrics();

    const result = await page.evaluate(
      async ({ seconds, perSecond, textBytes }) => {
        const fake = (window as unknown as { __fake: { emit: (event: string, payload: unknown) => void } }).__fake;
        const bridge = (window as unknown as { __QUORVIK__: { invoke: (cmd: string, args: object) => Promise<unknown> } })
          .__QUORVIK__;
        const filler = "x".repeat(textBytes);
        let id = 1000;
        let frames = 0;
        let running = true;
        const count = () => {
          if (!running) return;
          frames += 1;
          requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
        const roundTrips: number[] = [];
        const ask = setInterval(() => {
          const start = performance.now();
          void bridge.invoke("has_openai_key", {}).finally(() => roundTrips.push(performance.now() - start));
        }, 20);
        // The program delivers each event by a script run of its own: one task per event here too.
        const channel = new MessageChannel();
        let delivered: () => void = () => undefined;
        channel.port1.onmessage = (message) => {
          if (message.data === null) delivered();
          else fake.emit("history://entry-added", message.data);
        };
        // Captures are sent on schedule: each tick sends what the elapsed time calls for, however late it runs.
        const start = performance.now();
        let sent = 0;
        await new Promise<void>((done) => {
          const tick = () => {
            const elapsed = performance.now() - start;
            const due = Math.min(perSecond * seconds, Math.floor((elapsed / 1000) * perSecond));
            for (; sent < due; sent += 1) {
              id += 1;
              const capturedAt = new Date(Date.UTC(2030, 0, 1) + id).toISOString().replace("Z", "+00:00");
              channel.port2.postMessage({
                id,
                text: `capture ${id} ${filler}`,
                capturedAt,
                sequence: id,
                pinned: false,
                expiresAt: null,
              });
            }
            if (sent < perSecond * seconds) setTimeout(tick, 1);
            else done();
          };
          tick();
        });
        // Messages keep their order: once this one arrives, every event has been delivered.
        await new Promise<void>((done) => {
          delivered = done;
          channel.port2.postMessage(null);
        });
        await new Promise((done) => setTimeout(done, 200));
        clearInterval(ask);
        running = false;
        const rows = document.querySelectorAll('[role="group"] li').length;
        return { roundTrips, frames, sent, elapsed: performance.now() - start, rows };
      },
      { seconds: SECONDS, perSecond: run.perSecond, textBytes: run.textBytes },
    );

    await cdp.send("HeapProfiler.collectGarbage");
    const after = await metrics();
    const mb = (bytes: number) => `${(bytes / 2 ** 20).toFixed(1)} MB`;
    console.log(`${run.name}, ${SECONDS} s, 200 entries shown at the start`);
    console.log(
      `  sent ${result.sent} in ${(result.elapsed / 1000).toFixed(1)} s; ${result.frames} frames drawn; ` +
        `${after.LayoutCount - before.LayoutCount} layouts; ${result.rows} rows at the end`,
    );
    console.log(
      `  round trip of a command every 20 ms: p50 ${percentile(result.roundTrips, 0.5).toFixed(1)} ms, ` +
        `p99 ${percentile(result.roundTrips, 0.99).toFixed(1)} ms, max ${Math.max(...result.roundTrips).toFixed(1)} ms ` +
        `(${result.roundTrips.length} answered)`,
    );
    console.log(
      `  JS heap after a collection: ${mb(before.JSHeapUsedSize)} before, ${mb(after.JSHeapUsedSize)} after; ` +
        `DOM nodes ${before.Nodes} before, ${after.Nodes} after`,
    );
    const seen = await problems();
    if (seen.length > 0) console.log("  page problems:", seen);
    await page.context().close();
  }
} finally {
  await browser.close();
  await server.close();
}
