// Runs the Khronos glTF-Validator (npm package gltf-validator, installed outside the
// repository) over the files named on the command line and prints one JSON line per file:
//   {"file": ..., "ms": ..., "median_ms": ..., "messages": [[code, severity, pointer], ...]}
// and finally {"total_ms": ..., "total_median_ms": ...}: the time spent inside
// validateBytes over all files, resources included, after one warm-up pass ("ms" the mean
// of the N passes over a file, "median_ms" their median). Usage:
//   NODE_PATH=<dir>/node_modules node oracle.js [--repeat N] FILE...
// Exit status 3 when the package cannot be loaded (callers skip then).
'use strict';
const fs = require('fs');
const path = require('path');
let validator;
try {
    validator = require('gltf-validator');
} catch (e) {
    process.stderr.write('gltf-validator not found: ' + e.message + '\n');
    process.exit(3);
}

async function validate(file, bytes) {
    return validator.validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                const p = path.resolve(path.dirname(file), decodeURIComponent(uri));
                fs.readFile(p, (err, data) => (err ? reject(err.toString()) : resolve(data)));
            }),
    });
}

async function main() {
    let args = process.argv.slice(2);
    let repeat = 1;
    if (args[0] === '--repeat') {
        repeat = Math.max(1, parseInt(args[1], 10) || 1);
        args = args.slice(2);
    }
    const inputs = args.map((f) => [f, new Uint8Array(fs.readFileSync(f))]);
    for (const [f, b] of inputs) await validate(f, b).catch(() => null); // warm-up
    let total = 0, totalMedian = 0;
    for (const [f, b] of inputs) {
        let report = null;
        const times = [];
        for (let r = 0; r < repeat; ++r) {
            const t0 = process.hrtime.bigint();
            report = await validate(f, b).catch((e) => ({ error: String(e) }));
            times.push(Number(process.hrtime.bigint() - t0) / 1e6);
        }
        const ms = times.reduce((a, t) => a + t, 0);
        times.sort((a, b) => a - b);
        const median = repeat % 2 ? times[(repeat - 1) / 2]
            : (times[repeat / 2 - 1] + times[repeat / 2]) / 2;
        total += ms / repeat;
        totalMedian += median;
        const msgs = report && report.issues ? report.issues.messages.map(
            (m) => [m.code, m.severity, m.pointer || '']) : [];
        process.stdout.write(JSON.stringify({ file: f, ms: ms / repeat, median_ms: median, messages: msgs,
            error: report && report.error ? report.error : undefined }) + '\n');
    }
    process.stdout.write(JSON.stringify({ total_ms: total, total_median_ms: totalMedian }) + '\n');
}
main();
