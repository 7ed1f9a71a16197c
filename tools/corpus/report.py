#!/usr/bin/env python3
"""Voice-leading tables over the melody corpus, for one engine build.

Usage: report.py CLI OUT [--corpus DIR] [--jobs N]

Builds the UI's requests into OUT/<style>/<N>v_<placement>/<tune>.json when OUT holds none (build_requests.ts,
under the UI's Node packages), runs `CLI plan_generate_full` on each (at most three at a time) and writes the
answer beside it as <tune>.answer.json, then prints the voice-leading report (VOICE_LEADING_REPORT, by default
voice_leading_report.py beside this script) for every configuration folder, one table per voice count and
placement, a line per style with P5 + P8 per 100 events, and the tunes whose answer breaks a rule its style
declares. A developer's tool: no test runs it.
"""
import argparse, collections, concurrent.futures, importlib.util, json, os, re, subprocess, sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT = os.environ.get('VOICE_LEADING_REPORT', os.path.join(HERE, 'voice_leading_report.py'))
CHORD_STYLES = {'basic-triads', 'four-part-satb', 'smooth-pop-chords', 'close-harmony', 'gospel-voicings'}
PLACEMENTS = ['above', 'below', 'both']
NAMES = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'G#', 'A', 'Bb', 'B']


def load_report_module():
    spec = importlib.util.spec_from_file_location('voice_leading_report', REPORT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def build_requests(out, corpus):
    subprocess.run(['npx', 'vite-node', os.path.join(HERE, 'build_requests.ts'), '--', corpus, out],
                   cwd=os.path.join(ROOT, 'ui'), check=True, stdout=subprocess.DEVNULL)


def requests_in(out):
    found = []
    for d, _, files in os.walk(out):
        found += [os.path.join(d, f) for f in files if f.endswith('.json') and not f.endswith('.answer.json')]
    return sorted(found)


def answer_path(request):
    return request[:-5] + '.answer.json'


def run_one(cli, request):
    with open(request) as f:
        p = subprocess.run([cli, 'plan_generate_full'], stdin=f, capture_output=True, text=True)
    if p.returncode != 0:
        if os.path.exists(answer_path(request)):
            os.remove(answer_path(request))
        return request, (p.stderr or p.stdout).strip()
    with open(answer_path(request), 'w') as f:
        f.write(p.stdout)
    return request, None


def config_key(folder):
    m = re.fullmatch(r'(\d+)v_(\w+)', os.path.basename(folder))
    return int(m[1]), PLACEMENTS.index(m[2]) if m[2] in PLACEMENTS else len(PLACEMENTS)


def breaches(vl, request, answer):
    """The rules of the style's own profile that this answer breaks, as short texts."""
    inp = request['input']
    melody = inp['melodyNotes']
    voices = [v['notes'] for v in answer['output']['voices'] if v.get('notes')]
    tonic = round(inp['tonic']) % 12
    out = []
    if inp['styleProfile']['voiceLeading'].get('allowParallelPerfects') is False:
        c = vl.count(melody, voices, inp['tonic'])
        if c['P5'] + c['P8'] > 0:
            out.append(f"P5 {c['P5']}, P8 {c['P8']}")
    if inp['preset'] not in CHORD_STYLES or not voices:
        return out

    def sounding(t):
        return [p for p in (vl.sounding(n, t) for n in [melody] + voices) if p is not None]

    last = max(n['start'] for part in [melody] + voices for n in part)
    at_end = sounding(last)
    top = vl.sounding(melody, last)
    roots = answer['output'].get('chordRoots') or []
    below = top is not None and any(p < top for p in (vl.sounding(v, last) for v in voices) if p is not None)
    if roots and round(roots[-1]) % 12 == tonic and below and round(min(at_end)) % 12 != tonic:
        out.append(f"ends with {NAMES[round(min(at_end)) % 12]} lowest (tonic {NAMES[tonic]})")
    ends = {melody[int(b['noteIndex'])]['start'] for b in request.get('phrases') or []
            if 0 <= b['noteIndex'] < len(melody)} | {melody[-1]['start']}
    for t in sorted(ends):
        parts = sounding(t)
        pcs = {round(p) % 12 for p in parts}
        tri = vl.triad_root_fifth(pcs) if len(pcs) == 3 else None
        if tri and round(min(parts)) % 12 == tri[1]:
            out.append(f"6/4 at beat {t:g}")
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('cli')
    parser.add_argument('out')
    parser.add_argument('--corpus', default=os.path.join(ROOT, 'cantor-core/tests/fixtures/melody_corpus'))
    parser.add_argument('--jobs', type=int, default=3)
    a = parser.parse_args(argv)
    cli, out, corpus = os.path.abspath(a.cli), os.path.abspath(a.out), os.path.abspath(a.corpus)
    jobs = max(1, min(3, a.jobs))
    if not requests_in(out):
        build_requests(out, corpus)
    requests = requests_in(out)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        failures = [(r, e) for r, e in pool.map(lambda r: run_one(cli, r), requests) if e]

    vl = load_report_module()
    folders = sorted({os.path.dirname(r) for r in requests})
    tables = collections.defaultdict(list)
    header = None
    pooled = collections.defaultdict(lambda: [0.0, 0])
    by_style = collections.defaultdict(list)
    for folder in folders:
        text = subprocess.run([sys.executable, REPORT, '--answers', folder], capture_output=True, text=True, check=True).stdout
        lines = text.rstrip('\n').split('\n')
        header = lines[0]
        for row in lines[1:]:
            tables[config_key(folder)].append(row)
            cells = row.split()
            events, p58 = int(cells[1]), float(cells[2]) + float(cells[3])
            pooled[cells[0]][0] += p58 * events
            pooled[cells[0]][1] += events
            by_style[cells[0]].append(f"{os.path.basename(folder)} {p58:.2f}")

    print(f"Voice-leading report over {len(requests)} requests ({len(failures)} refused), engine {cli}")
    for (voices, p), rows in sorted(tables.items()):
        print(f"\n{voices} voice{'s' if voices > 1 else ''}, {PLACEMENTS[p] if p < len(PLACEMENTS) else '?'}")
        print(header)
        print('\n'.join(rows))
    print('\nP5 + P8 per 100 events, by style (all its configurations pooled, then each)')
    for style in sorted(pooled):
        total, events = pooled[style]
        print(f"{style:30} {total / events if events else 0:6.2f}   " + '  '.join(by_style[style]))

    print('\nAnswers that break a rule their style declares')
    any_breach = False
    for folder in folders:
        found = []
        for r in requests_in(folder):
            if os.path.dirname(r) != folder or not os.path.exists(answer_path(r)):
                continue
            with open(r) as f, open(answer_path(r)) as g:
                b = breaches(vl, json.load(f), json.load(g))
            if b:
                found.append(f"  {os.path.basename(r)[:-5]}: {'; '.join(b)}")
        if found:
            any_breach = True
            print(f"{os.path.relpath(folder, out)} ({len(found)} of {len(requests_in(folder))})")
            print('\n'.join(found))
    if not any_breach:
        print('  none')

    keys = {}
    for r in requests:
        tune = os.path.basename(r)[:-5]
        if tune not in keys:
            with open(r) as f:
                inp = json.load(f)['input']
            keys[tune] = f"{NAMES[round(inp['tonic']) % 12]} {'minor' if inp['isMinor'] else 'major'}"
    print('\nTunes whose key the UI detects otherwise than written')
    for tune, detected in sorted(keys.items()):
        path = os.path.join(corpus, tune + '.tune')
        written = next((l.split(':', 1)[1].strip() for l in open(path) if l.startswith('key:')), '?') if os.path.exists(path) else '?'
        if not written.startswith(detected):
            print(f"  {tune:32} written {written}, detected {detected}")
    if failures:
        print('\nRefused requests')
        for r, e in failures:
            print(f"  {os.path.relpath(r, out)}: {e}")


if __name__ == '__main__':
    main(sys.argv[1:])
