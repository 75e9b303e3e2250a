// Time from a click to the opened view painted, in Chromium with the fake bridge: the action bar with its
// buttons under a history row, and the settings view (shown, then settled with the settings and the key state
// read). Goal: at most 16 ms (one frame): the page's work done in time for the next frame. "work" is the click
// to the content laid out (bridge answers included); "painted" adds the wait for the next frame and its drawing,
// which a click that changes nothing pays too (the baseline line). Run with `npm run bench`; not in the tests.
import type { Page } from "playwright-core";
import { historyEntry, launchChromium, openPanel, servePage } from "../tests/browser/harness";

const ROUNDS = 25;
const GOAL_MS = 16;
const SIZES = [
  { pinned: 0, unpinned: 3 },
  { pinned: 0, unpinned: 200 },
  { pinned: 1000, unpinned: 200 },
];

interface Timing {
  /** Until the awaited content is in the document and laid out: the page's own work. */
  ready: number;
  /** Until the frame that shows it has been drawn. */
  painted: number;
  /** Frames begun from the click up to the one that draws it: 1 is the next frame. */
  frames: number;
}

/**
 * Clicks the element that `target` finds, right after a frame was drawn, as a click that just missed a frame would
 * come, and times it until `done` holds.
 */
function timeClick(page: Page, target: string, done: string): Promise<Timing> {
  return page.evaluate(
    async ([targetCode, doneCode]) => {
      const find = new Function(`return (${targetCode})()`) as () => HTMLElement;
      const holds = new Function(`return (${doneCode})()`) as () => boolean;
      const channel = new MessageChannel();
      // A task of its own, without the clamping of nested timers.
      const nextTask = () =>
        new Promise<void>((resolve) => {
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        });
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      await frame();
      await nextTask();
      let frames = 0;
      let counting = true;
      const count = () => {
        if (!counting) return;
        frames += 1;
        requestAnimationFrame(count);
      };
      requestAnimationFrame(count);
      const element = find();
      const start = performance.now();
      element.click();
      while (!holds()) await nextTask();
      document.body.getBoundingClientRect();
      const ready = performance.now() - start;
      await frame();
      counting = false;
      await nextTask();
      return { ready, painted: performance.now() - start, frames };
    },
    [target, done] as const,
  );
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p90 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];

function report(name: string, timings: Timing[]) {
  const ready = timings.map((t) => t.ready);
  const painted = timings.map((t) => t.painted);
  const nextFrame = timings.filter((t) => t.frames === 1).length;
  console.log(
    `${name.padEnd(46)} work median ${median(ready).toFixed(1).padStart(5)} ms p90 ${p90(ready).toFixed(1).padStart(5)}` +
      ` (goal ${GOAL_MS}) | painted median ${median(painted).toFixed(1).padStart(5)} ms p90 ${p90(painted).toFixed(1).padStart(5)},` +
      ` in the next frame ${nextFrame}/${timings.length}`,
  );
}

// The checks run between tasks until the content is there, so they must not scan a document of 20,000 elements.
const PANEL = `document.getElementById("root").firstElementChild`;
const SETTINGS = `${PANEL}.firstElementChild.closest('section[aria-label="Settings"]')`;
const PREVIEW = `() => document.querySelector('[role="group"] li:nth-child(3) button[aria-expanded]:not([aria-label])')`;
const BAR_BUTTONS = `() => document.getElementById("history-action-bar")?.querySelectorAll("button").length === 4`;
const BAR_CLOSED = `() => document.getElementById("history-action-bar") === null`;
const GEAR = `() => document.querySelector('button[aria-label="Open the settings"]')`;
const CLOSE = `() => document.querySelector('button[aria-label="Close settings"]')`;
const SETTINGS_SHOWN = `() => ${SETTINGS}?.querySelectorAll('[role="switch"]').length === 2`;
const SETTINGS_SETTLED = `() => ${SETTINGS}?.querySelector('input[type="password"]') != null && ${SETTINGS}.querySelectorAll('[role="switch"]').length === 2`;
const HISTORY_SHOWN = `() => ${PANEL}.firstElementChild.tagName === "NAV" && ${PANEL}.children[1].getBoundingClientRect().height > 0`;

const server = await servePage();
const browser = await launchChromium();
try {
  for (const { pinned, unpinned } of SIZES) {
    const history = [
      ...Array.from({ length: pinned }, (_, i) => historyEntry(i + 1, { pinned: true, text: `pinned note ${i}` })),
      ...Array.from({ length: unpinned }, (_, i) => historyEntry(pinned + i + 1, { text: `copied text ${i}\nsecond line` })),
    ];
    const { page, problems } = await openPanel(browser, server.url, { history });
    if (history.length > 0) await page.locator('[role="group"] li').first().waitFor({ state: "attached" });

    const idle: Timing[] = [];
    const bar: Timing[] = [];
    const shown: Timing[] = [];
    const settled: Timing[] = [];
    const closed: Timing[] = [];
    for (let round = 0; round <= ROUNDS; round += 1) {
      const keep = round > 0; // the first round warms up
      // A click that changes nothing: the wait for the next frame and its drawing, which every click pays.
      const nothing = await timeClick(page, `() => document.body`, `() => true`);
      if (keep) idle.push(nothing);
      const opened = await timeClick(page, PREVIEW, BAR_BUTTONS);
      if (keep) bar.push(opened);
      await timeClick(page, PREVIEW, BAR_CLOSED);
      const view = await timeClick(page, GEAR, SETTINGS_SHOWN);
      await timeClick(page, CLOSE, HISTORY_SHOWN);
      const full = await timeClick(page, GEAR, SETTINGS_SETTLED);
      const back = await timeClick(page, CLOSE, HISTORY_SHOWN);
      if (keep) {
        shown.push(view);
        settled.push(full);
        closed.push(back);
      }
    }
    console.log(`${pinned} pinned + ${unpinned} unpinned entries, ${ROUNDS} rounds`);
    report("baseline: a click that changes nothing", idle);
    report("action bar: click to its buttons", bar);
    report("settings: click to the view", shown);
    report("settings: click to the settings and key state", settled);
    report("settings: click on close to the history", closed);
    const seen = await problems();
    if (seen.length > 0) console.log("page problems:", seen);
    await page.context().close();
  }
} finally {
  await browser.close();
  await server.close();
}
