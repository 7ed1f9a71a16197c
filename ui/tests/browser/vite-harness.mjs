// Starts Vite's development server on 127.0.0.1 for the harness pages; answers {url, close}.
import { createServer } from "vite";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

export async function startHarness({ isolated = false } = {}) {
  const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
  const server = await createServer({
    root,
    configFile: join(root, "vite.config.ts"),
    logLevel: "error",
    server: {
      host: "127.0.0.1",
      port: 0,
      strictPort: false,
      // A cross-origin isolated page reads its clock to a few microseconds instead of a tenth of a millisecond.
      headers: isolated ? { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" } : {},
    },
  });
  await server.listen();
  const address = server.httpServer.address();
  return { url: `http://127.0.0.1:${address.port}/tests/browser/harness/`, close: () => server.close() };
}
