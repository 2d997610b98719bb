// Keeps bench/RESULTS.md: a benchmark replaces its own part ("### ...") of a section ("## ..."),
// with the date and the machine it ran on, and leaves every other part and section as it was.
//
//   node bench/results.mjs SECTION PART FILE   (FILE holds the part's lines, markdown)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, release, totalmem } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const resultsPath = join(dirname(fileURLToPath(import.meta.url)), 'RESULTS.md');

// What each section's figures are compared against.
const AIMS = {
  'Mail view':
    'Aims: the cached inbox painted within 0.5 s of a cold start; no frame over 16 ms while scrolling 10,000 rows.',
};

function webkitVersion() {
  try {
    return execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
  } catch {
    return 'unknown';
  }
}

// CPU model, cores, memory, kernel and WebKitGTK version; the load average shows how busy it was.
export function machine() {
  const model = cpus()[0]?.model?.replace(/\s+/g, ' ').trim() ?? 'unknown CPU';
  const memory = (totalmem() / 2 ** 30).toFixed(1);
  return `${model}, ${cpus().length} cores, ${memory} GiB memory, Linux ${release()}, WebKitGTK ${webkitVersion()}`;
}

export function measuredLine() {
  const date = new Date().toISOString().slice(0, 10);
  const load = loadavg()
    .map((l) => l.toFixed(2))
    .join(', ');
  return `Measured ${date} on ${machine()}; load average ${load} at the end of the run.`;
}

// The range of `heading` (a line of its own) up to the next heading of the same or a higher level.
function findBlock(text, heading, level) {
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.trim() === heading);
  if (start < 0) return null;
  let end = lines.length;
  for (let i = start + 1; i < lines.length; i++) {
    const match = /^(#+) /.exec(lines[i]);
    if (match && match[1].length <= level) {
      end = i;
      break;
    }
  }
  return { lines, start, end };
}

function replaceBlock(text, heading, level, body) {
  const block = findBlock(text, heading, level);
  if (!block) return `${text.replace(/\n*$/, '')}\n\n${heading}\n\n${body.trim()}\n`;
  const { lines, start, end } = block;
  const after = lines.slice(end).join('\n');
  return `${lines.slice(0, start).join('\n')}${start > 0 ? '\n' : ''}${heading}\n\n${body.trim()}\n${after ? `\n${after}` : ''}`;
}

export function writeResults(section, part, partLines) {
  let text = existsSync(resultsPath)
    ? readFileSync(resultsPath, 'utf8')
    : '# Benchmark results\n\nFigures recorded by `make bench` (printed, never asserted); each benchmark rewrites its own part.\n';
  const sectionHeading = `## ${section}`;
  const partHeading = `### ${part}`;
  const partBody = [measuredLine(), '', ...partLines].join('\n');
  const current = findBlock(text, sectionHeading, 2);
  let sectionBody = current ? current.lines.slice(current.start + 1, current.end).join('\n') : (AIMS[section] ?? '');
  sectionBody = replaceBlock(`\n${sectionBody.trim()}\n`, partHeading, 3, partBody);
  text = replaceBlock(text, sectionHeading, 2, sectionBody);
  writeFileSync(resultsPath, text.replace(/\n{3,}/g, '\n\n').replace(/\n*$/, '\n'));
  return resultsPath;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [section, part, file] = process.argv.slice(2);
  if (!section || !part || !file) {
    console.error('usage: node bench/results.mjs SECTION PART FILE');
    process.exit(2);
  }
  const lines = readFileSync(file, 'utf8')
    .split('\n')
    .filter((l) => l.trim() !== '');
  console.log(`figures written to ${writeResults(section, part, lines)} (${section}: ${part})`);
}
