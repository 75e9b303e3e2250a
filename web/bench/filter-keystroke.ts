// Time to filter the history on each keystroke, in Chromium, with 1,000 pinned and 200 unpinned entries.
// Goal: at most 16 ms a keystroke (one frame). Run with `npm run bench`; not part of the tests.
import { historyEntry, launchChromium, openPanel, servePage } from "../tests/browser/harness";

const PINNED = 1000;
const UNPINNED = 200;
const ROUNDS = 7;
const QUERY = "réunion 4";
const GOAL_MS = 16;

// Words with and without accents, so that each keystroke narrows the list a little further.
const WORDS = [
  "invoice", "Réunion", "café", "deploy", "password", "naïve", "https://example.org/path", "SELECT", "résumé",
  "Zürich", "meeting", "notes", "draft", "ticket", "release", "budget", "François", "crème", "order", "status",
  "report", "server", "token", "agenda", "Ålesund", "façade", "München", "review", "update", "reply",
];

function text(i: number): string {
  const words = Array.from({ length: 4 + (i % 17) }, (_, k) => WORDS[(i * 7 + k * 11 + k * k) % WORDS.length]);
  return `${words.join(" ")} #${i}\n${"lorem ipsum dolor sit amet ".repeat(i % 5)}`;
}

const history = [
  ...Array.from({ length: PINNED }, (_, i) => historyEntry(i + 1, { pinned: true, text: text(i) })),
  ...Array.from({ length: UNPINNED }, (_, i) => historyEntry(PINNED + i + 1, { text: text(PINNED + i) })),
];

const server = await servePage();
const browser = await launchChromium();
try {
  const { page, problems } = await openPanel(browser, server.url, { history });
  await page.getByRole("group", { name: "History entries" }).locator("li").first().waitFor();

  const timings: number[][] = await page.evaluate(
    async ([query, rounds]) => {
      const input = document.querySelector<HTMLInputElement>('input[type="search"]')!;
      const list = document.querySelector('[role="group"]')!;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      // A macrotask after React's microtask-scheduled render, without the clamping of nested timers.
      const channel = new MessageChannel();
      const nextTask = () =>
        new Promise<void>((resolve) => {
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        });
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));
      // From the keystroke's input event to the filtered list laid out (React's render and commit, then
      // style and layout), started in a task of its own as a real key press would be.
      const type = async (value: string) => {
        await frame();
        await nextTask();
        const start = performance.now();
        setValue.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await Promise.resolve();
        list.getBoundingClientRect();
        return performance.now() - start;
      };
      const all: number[][] = [];
      for (let round = 0; round < rounds; round += 1) {
        const times: number[] = [];
        for (let length = 1; length <= query.length; length += 1) times.push(await type(query.slice(0, length)));
        for (let length = query.length - 1; length >= 0; length -= 1) times.push(await type(query.slice(0, length)));
        all.push(times);
      }
      return all;
    },
    [QUERY, ROUNDS] as const,
  );

  const steps = timings[0].length;
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`filter on each keystroke: ${PINNED} pinned + ${UNPINNED} unpinned entries, ${ROUNDS} rounds`);
  const labels = [...Array.from(QUERY, (_, i) => `type  "${QUERY.slice(0, i + 1)}"`), ...Array.from(QUERY, (_, i) => `erase "${QUERY.slice(0, QUERY.length - 1 - i)}"`)];
  const medians: number[] = [];
  for (let step = 0; step < steps; step += 1) {
    const values = timings.slice(1).map((times) => times[step]); // the first round warms up
    medians.push(median(values));
    console.log(`${labels[step].padEnd(20)} median ${median(values).toFixed(2).padStart(6)} ms   max ${Math.max(...values).toFixed(2).padStart(6)} ms`);
  }
  const worst = Math.max(...medians);
  const within = medians.filter((value) => value <= GOAL_MS).length;
  console.log(`median keystroke ${median(medians).toFixed(2)} ms, worst ${worst.toFixed(2)} ms (goal ${GOAL_MS} ms); ${within} of ${medians.length} keystrokes within the goal`);
  const seen = await problems();
  if (seen.length > 0) console.log("page problems:", seen);
} finally {
  await browser.close();
  await server.close();
}
