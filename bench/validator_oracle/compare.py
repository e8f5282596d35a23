#!/usr/bin/env python3
"""Compares qel's validation pass with the Khronos glTF-Validator (npm gltf-validator).

Runs both over the same files in one run and prints, per file, the error codes each one
reports when they differ, then the agreement (files whose error-code sets are equal, out
of all compared) and the speed of each side: the sum over the files of the mean of the N
passes, and the sum of their medians (steadier on a loaded machine). Both sides make one
untimed pass over all files first. The Khronos side runs in Node with the
package from QEL_ORACLE_DIR (a directory holding node_modules/gltf-validator); when node
or the package is missing the script says so and exits 0, so nothing depends on it.

  bench/validator_oracle/compare.py BUILD_DIR [FILE_OR_DIR...]
      default files: samples/, tests/fixtures/validate/ and $QEL_CORPUS_DIR (../shared/corpus)
  --repeat N   time each file N times on both sides (default 3)
  --full       also compare every finding (code, severity, pointer) per file and list the
               findings only one side reports; information-level findings count too
"""
import collections
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def gather(paths):
    out = []
    for p in paths:
        if os.path.isdir(p):
            for d, _, files in sorted(os.walk(p)):
                out += [os.path.join(d, f) for f in sorted(files) if f.endswith(('.gltf', '.glb'))]
        elif p.endswith(('.gltf', '.glb')):
            out.append(p)
    return out


def run(cmd, env=None):
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    lines = [json.loads(l) for l in res.stdout.splitlines() if l.strip()]
    return res.returncode, lines


def print_findings(theirs, ours):
    """Lists, per file, the findings (code, severity, pointer) that only one side reports."""
    equal = 0
    for t, q in zip(theirs, ours):
        # Hints (severity 3) are the Khronos validator's own; qel reports none.
        tf = collections.Counter((m[0], m[1], m[2]) for m in t['messages'] if m[1] < 3)
        qf = collections.Counter((m[0], m[1], m[2]) for m in q['messages'] if m[1] < 3)
        if tf == qf:
            equal += 1
            continue
        print('findings differ: %s' % os.path.relpath(t['file'], ROOT))
        for f in sorted((tf - qf).elements()):
            print('  khronos: %s %d %s' % f)
        for f in sorted((qf - tf).elements()):
            print('  qel:     %s %d %s' % f)
    print('findings equal: %d of %d files' % (equal, len(theirs)))


def main():
    args = sys.argv[1:]
    repeat = 3
    full = '--full' in args
    if full:
        args.remove('--full')
    if '--repeat' in args:
        i = args.index('--repeat')
        repeat = int(args[i + 1])
        del args[i:i + 2]
    if not args:
        print(__doc__)
        return 2
    build = args[0]
    corpus = os.environ.get('QEL_CORPUS_DIR', os.path.join(ROOT, '..', 'shared', 'corpus'))
    files = gather(args[1:] or [os.path.join(ROOT, 'samples'),
                                os.path.join(ROOT, 'tests', 'fixtures', 'validate'), corpus])
    oracle_dir = os.environ.get('QEL_ORACLE_DIR', '/work/signals/oracle')
    node = shutil.which('node')
    if not node or not os.path.isdir(os.path.join(oracle_dir, 'node_modules', 'gltf-validator')):
        print('compare: skipped (needs node and gltf-validator under QEL_ORACLE_DIR=%s)' % oracle_dir)
        return 0
    env = dict(os.environ, NODE_PATH=os.path.join(oracle_dir, 'node_modules'))
    rc, theirs = run([node, os.path.join(HERE, 'oracle.js'), '--repeat', str(repeat)] + files, env)
    if rc != 0:
        print('compare: the Khronos validator did not run (status %d)' % rc)
        return 1
    tool = os.path.join(build, 'bin', 'qel_validate_report')
    rc, ours = run([tool, '--repeat', str(repeat)] + files)
    if rc != 0:
        print('compare: %s failed (status %d)' % (tool, rc))
        return 1
    t_last, q_last = theirs.pop(), ours.pop()
    t_total, q_total = t_last['total_ms'], q_last['total_ms']
    t_median, q_median = t_last.get('total_median_ms', 0), q_last.get('total_median_ms', 0)
    equal = 0
    for t, q in zip(theirs, ours):
        te = sorted({m[0] for m in t['messages'] if m[1] == 0})
        qe = sorted({m[0] for m in q['messages'] if m[1] == 0})
        if te == qe:
            equal += 1
        else:
            print('%s\n  khronos: %s\n  qel:     %s' % (os.path.relpath(t['file'], ROOT), te, qe))
    print('error-code sets equal: %d of %d files' % (equal, len(theirs)))
    if full:
        print_findings(theirs, ours)
    print('time over all files: khronos %.1f ms, qel %.1f ms, qel %.1fx faster'
          % (t_total, q_total, t_total / q_total if q_total else float('inf')))
    print('sum of per-file medians: khronos %.1f ms, qel %.1f ms, qel %.1fx faster'
          % (t_median, q_median, t_median / q_median if q_median else float('inf')))
    return 0


if __name__ == '__main__':
    sys.exit(main())
