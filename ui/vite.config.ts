import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Relative asset paths, so the page works from any base (the desktop scheme, the bridge's token path).
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss()],
  // Fonts from Debian's packages (scripts/deps/fonts.txt) that the build takes in as assets: the
  // PDF's titles past Latin-1 are printed in them.
  resolve: { alias: [{ find: /^@debian-fonts\//, replacement: "/usr/share/" }] },
  server: { host: "127.0.0.1", port: 4173, strictPort: true, fs: { allow: [".."] } },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0 },
  test: {
    globals: true,
    environment: "jsdom",
    // The run shares the machine with the rest of the suite (ctest -j): half its cores, which
    // finish as soon as all of them on an idle machine. The limits catch a test that hangs, not
    // one that a busy machine runs slowly.
    maxWorkers: "50%",
    minWorkers: 1,
    testTimeout: 30_000,
    hookTimeout: 30_000,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The page's own benchmarks (bench/*.bench.mjs) run in a browser, by node.
    benchmark: { include: ["bench/**/*.bench.ts"] },
    css: false,
    // Node resolution picks the package's UMD build, which wants a global jsPDF.
    alias: { "svg2pdf.js": "svg2pdf.js/dist/svg2pdf.es.js" },
  },
});
