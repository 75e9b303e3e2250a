// Times page command round trips in the running program's page, through
// WebKit's remote inspector (the program started with
// WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT): for SECONDS seconds the page
// calls list_history every 20 ms, one call at a time, and this prints p50, p99
// and the slowest round trip. Run with node --experimental-websocket (Node 20).
//
//   node --experimental-websocket page-round-trips.mjs PORT SECONDS
const [port, seconds] = process.argv.slice(2).map(Number);

const socket = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
let nextId = 1;
const pending = new Map();
let target;
const targetReady = new Promise((resolve) => {
  socket.addEventListener("message", ({ data }) => {
    const message = JSON.parse(data);
    if (message.method === "Target.targetCreated") {
      target ??= message.params.targetInfo.targetId;
      resolve();
    } else if (message.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(message.params.message);
      pending.get(inner.id)?.(inner);
      pending.delete(inner.id);
    }
  });
});
await new Promise((resolve, reject) => {
  socket.addEventListener("open", resolve);
  socket.addEventListener("error", reject);
});
await targetReady;

function evaluate(expression) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, (answer) => resolve(answer.result?.result?.value));
    const message = JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } });
    socket.send(JSON.stringify({ id: nextId++, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
  });
}

await evaluate(`(() => {
  window.__roundTrips = { times: [], done: false };
  const end = performance.now() + ${seconds * 1000};
  (async () => {
    while (performance.now() < end) {
      const start = performance.now();
      await window.__QUORVIK__.invoke("list_history", {});
      window.__roundTrips.times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    window.__roundTrips.done = true;
  })();
  return true;
})()`);
let result;
for (;;) {
  await new Promise((resolve) => setTimeout(resolve, 500));
  result = JSON.parse((await evaluate("JSON.stringify(window.__roundTrips)")) ?? "null");
  if (result?.done) break;
}
const times = result.times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
console.log(
  `page round trips (list_history): ${times.length} calls, p50 ${at(0.5).toFixed(1)} ms, ` +
    `p99 ${at(0.99).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms (goal: p99 <= 100 ms)`,
);
socket.close();
