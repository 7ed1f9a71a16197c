// @vitest-environment node
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import ts from "typescript";
import { appendAll, charCodesText, maxOf, minOf } from "./lists";

describe("folds over long lists", () => {
  const long = Array.from({ length: 300_000 }, (_, i) => (i * 7919) % 100_003);

  it.each([
    ["none", [] as number[]],
    ["one", [5]],
    ["mixed signs", [3, -2, 7, 0]],
    ["a NaN among them", [1, NaN, 2]],
    ["zero and minus zero", [0, -0]],
    ["minus zero and zero", [-0, 0]],
    ["infinities", [Infinity, -Infinity]],
  ])("agrees with Math.min and Math.max for %s", (_name, values) => {
    expect(Object.is(minOf(values), Math.min(...values))).toBe(true);
    expect(Object.is(maxOf(values), Math.max(...values))).toBe(true);
  });

  it("takes lists that a spread call cannot", () => {
    expect(() => Math.max(...long)).toThrow(RangeError);
    expect(minOf(long)).toBe(0);
    expect(maxOf(long)).toBe(100_002);
    const into = [-1];
    expect(appendAll(into, long)).toBe(long.length + 1);
    expect(into[long.length]).toBe(long[long.length - 1]);
    const bytes = Uint8Array.from(long, (v) => v & 0xff);
    const text = charCodesText(bytes);
    expect(text).toHaveLength(bytes.length);
    expect(text.charCodeAt(123_457)).toBe(bytes[123_457]);
    expect(charCodesText(new Uint8Array([0x4d, 0x54, 0xe9]))).toBe("MT\u00e9");
  });
});

// Spreading a list into a call fails once the list is long (a track's notes can run to ten
// thousand, a file's bytes to millions): the code walks lists with the helpers above instead.
// A spread of a literal list, or forwarding a function's own rest parameter, stays as short as
// the code that writes it.
function spreadCalls(file: string): string[] {
  const text = fs.readFileSync(file, "utf8");
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const restParameter = (node: ts.Node, name: string): boolean => {
    for (let n: ts.Node | undefined = node.parent; n; n = n.parent) {
      if (ts.isFunctionLike(n) && n.parameters.some((p) => p.dotDotDotToken && ts.isIdentifier(p.name) && p.name.text === name)) return true;
    }
    return false;
  };
  const visit = (node: ts.Node) => {
    if ((ts.isCallExpression(node) || ts.isNewExpression(node)) && node.arguments) {
      for (const arg of node.arguments) {
        if (!ts.isSpreadElement(arg)) continue;
        const e = arg.expression;
        if (ts.isArrayLiteralExpression(e) && !e.elements.some(ts.isSpreadElement)) continue;
        if (ts.isIdentifier(e) && restParameter(node, e.text)) continue;
        const { line } = source.getLineAndCharacterOfPosition(arg.getStart());
        found.push(`${path.relative(process.cwd(), file)}:${line + 1}: ${arg.getText()}`);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

function sourceFiles(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(p);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
  });
}

describe("no list is spread into a call", () => {
  const root = path.resolve(__dirname, "..");

  it("holds for every source file", () => {
    expect(sourceFiles(root).flatMap(spreadCalls)).toEqual([]);
  });

  it("tells a long list from a literal one and from forwarded arguments", () => {
    const dir = fs.mkdtempSync(path.join(fs.realpathSync(os.tmpdir()), "spread-"));
    const file = path.join(dir, "sample.ts");
    fs.writeFileSync(
      file,
      [
        "const xs = [1, 2];",
        "Math.max(...xs);",
        "xs.push(...[3, 4]);",
        "new Set(...[xs]);",
        "function f(...args: number[]) { return Math.min(...args); }",
        "function g(list: number[]) { return Math.min(0, ...list.map((v) => v + 1)); }",
        "const ys = [...xs, ...xs];",
      ].join("\n"),
    );
    try {
      expect(spreadCalls(file).map((s) => s.replace(/^.*sample\.ts:/, ""))).toEqual(["2: ...xs", "6: ...list.map((v) => v + 1)"]);
    } finally {
      fs.rmSync(dir, { recursive: true });
    }
  });
});
