// The host tests' hand inside the panel: a loopback server that a script added to the panel's
// page asks for work (JavaScript to run in the page) and answers with the result. The test sends
// work with `curl --data CODE http://127.0.0.1:PORT/run` and gets the page's answer back as JSON
// ({"ok": true, "value": ...} or {"ok": false, "error": "..."}). Prints the port, then serves
// until it is ended.
// Usage: node page_driver.mjs
import { createServer } from "node:http";

const work = [];     // {code, answer} waiting for the page
const pollers = [];  // pages waiting for work
const waiting = new Map();
let next = 1;

function give() {
  while (work.length > 0 && pollers.length > 0) {
    const item = work.shift();
    const res = pollers.shift();
    res.writeHead(200, { "Access-Control-Allow-Origin": "*", "Content-Type": "application/json" });
    res.end(JSON.stringify({ id: item.id, code: item.code }));
  }
}

const server = createServer((req, res) => {
  let body = "";
  req.on("data", (d) => (body += d));
  req.on("end", () => {
    if (req.url === "/next") {
      pollers.push(res);
      // A page that leaves drops its question: the work goes to the page that asks next.
      res.on("close", () => {
        const i = pollers.indexOf(res);
        if (i >= 0) pollers.splice(i, 1);
      });
      // A page that waits long gets an empty answer and asks again.
      setTimeout(() => {
        const i = pollers.indexOf(res);
        if (i < 0) return;
        pollers.splice(i, 1);
        res.writeHead(204, { "Access-Control-Allow-Origin": "*" });
        res.end();
      }, 10000);
      give();
    } else if (req.url === "/result") {
      res.writeHead(204, { "Access-Control-Allow-Origin": "*" });
      res.end();
      try {
        const r = JSON.parse(body);
        waiting.get(r.id)?.(r);
        waiting.delete(r.id);
      } catch {
        // not an answer
      }
    } else if (req.url === "/run") {
      const id = next++;
      const timer = setTimeout(() => {
        waiting.delete(id);
        const i = work.findIndex((w) => w.id === id);
        if (i >= 0) work.splice(i, 1);
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ ok: false, error: "no page answered" }));
      }, 30000);
      waiting.set(id, (r) => {
        clearTimeout(timer);
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ ok: r.ok, value: r.value, error: r.error }));
      });
      work.push({ id, code: body });
      give();
    } else {
      res.writeHead(404);
      res.end();
    }
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
