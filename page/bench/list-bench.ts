// Figures for the message list in Chromium: its first render holding 2,000 and 10,000 loaded rows,
// and the frames while its scroll area goes from top to bottom, a fixed step per animation frame.
// Run from page/ after a "browser-test" build (bench/page/run.sh does both); prints, asserts nothing.
import { eventually, startBrowser, startPageServer } from '../tests/browser/support/browser';
import { ShellShim } from '../tests/browser/support/shell';

const SIZES = [2_000, 10_000];
const LOADS = 5;
// Ten rows (72 px each) per frame: a quick fling, so that every frame brings new rows into view.
const STEP_PX = 720;
// Long frames this early in the scroll are its warm-up (the first rows made, code compiled).
const EARLY_FRAMES = 10;
// 60 Hz. Animation frames start on the display's refresh, so an interval is one refresh or
// several; Chromium's clock is coarsened to 0.1 ms, and idle intervals read 16.5 to 16.8 ms. An
// interval over one refresh plus that jitter is a frame that took longer than 16.7 ms.
const FRAME_MS = 16.7;
const OVER_MS = FRAME_MS + 0.3;

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return 0;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? 0;
}

function ms(value: number): string {
  return `${value.toFixed(1)} ms`;
}

interface ScrollRun {
  intervals: number[];
  rows: number;
  reachedBottom: boolean;
  finalRowCount: number;
}

interface ListFigures {
  rows: number;
  renderMedian: number;
  renderMin: number;
  renderMax: number;
  frames: number;
  median: number;
  p95: number;
  max: number;
  over: number;
  overEarly: number;
  seconds: number;
}

// In the page: top to bottom, one step per frame, every frame's interval recorded. A string, so the
// bundler's helpers around named functions do not end up in the page.
function scrollScript(step: number, frameLimit: number): string {
  return `new Promise((resolve) => {
    const list = document.querySelector('.email-list');
    const stamps = [];
    const finish = (reachedBottom) => resolve({
      intervals: stamps.slice(1).map((t, i) => t - stamps[i]),
      rows: document.querySelectorAll('.email-row').length,
      reachedBottom,
      finalRowCount: Number(list.dataset.rowCount),
    });
    const frame = (time) => {
      stamps.push(time);
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return finish(true);
      if (stamps.length > ${frameLimit}) return finish(false);
      list.scrollTop += ${step};
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  })`;
}

async function main(): Promise<void> {
  const server = await startPageServer();
  const shell = new ShellShim([]);
  const browser = await startBrowser((context) => shell.attach(context));
  const { page } = browser;
  const figures: ListFigures[] = [];
  let browserVersion = 'Chromium';
  try {
    browserVersion =
      (await page.evaluate(() => navigator.userAgent)).match(/(?:Headless)?Chrome\/[\d.]+/)?.[0] ?? browserVersion;
    for (const rows of SIZES) {
      const renders: number[] = [];
      for (let i = 0; i < LOADS; i++) {
        await page.goto(`${server.origin}/harness?list=${rows}`);
        await eventually(
          () => page.evaluate((n) => document.body.dataset.ready === `list-${n}`, rows),
          `the list of ${rows} rows`,
          400,
        );
        renders.push(
          await page.evaluate(
            () => (window as unknown as { __listRender: { rendered: number } }).__listRender.rendered,
          ),
        );
      }
      const painted = await page.evaluate(() => ({
        loaded: Number(document.querySelector<HTMLElement>('.email-list')?.dataset.rowCount ?? 0),
        inDocument: document.querySelectorAll('.email-row').length,
      }));
      if (painted.loaded !== rows) throw new Error(`the list holds ${painted.loaded} rows, not ${rows}`);

      // On the last load, once its pictures and icons have arrived, as a user would scroll it.
      await page.waitForLoadState('networkidle');
      const run = (await page.evaluate(scrollScript(STEP_PX, 5_000))) as ScrollRun;
      if (!run.reachedBottom) throw new Error(`the scroll of ${rows} rows did not reach the bottom`);
      const sorted = [...run.intervals].sort((a, b) => a - b);
      const renderSorted = [...renders].sort((a, b) => a - b);
      const f: ListFigures = {
        rows,
        renderMedian: percentile(renderSorted, 50),
        renderMin: renderSorted[0] ?? 0,
        renderMax: renderSorted.at(-1) ?? 0,
        frames: sorted.length,
        median: percentile(sorted, 50),
        p95: percentile(sorted, 95),
        max: sorted.at(-1) ?? 0,
        over: sorted.filter((v) => v > OVER_MS).length,
        overEarly: run.intervals.slice(0, EARLY_FRAMES).filter((v) => v > OVER_MS).length,
        seconds: run.intervals.reduce((a, b) => a + b, 0) / 1000,
      };
      figures.push(f);
      console.log(
        `page message list, ${rows.toLocaleString('en')} loaded rows (${painted.inDocument} in the document), Chromium: ` +
          `first render median ${ms(f.renderMedian)} (min ${ms(f.renderMin)}, max ${ms(f.renderMax)}, ${LOADS} loads); ` +
          `scroll top to bottom at ${STEP_PX} px a frame, ${f.frames} frames in ${f.seconds.toFixed(1)} s: ` +
          `interval median ${ms(f.median)}, p95 ${ms(f.p95)}, max ${ms(f.max)}, ${f.over} frames over ${FRAME_MS} ms ` +
          `(${f.overEarly} of them in the first ${EARLY_FRAMES})`,
      );
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  // The lines of the results file's part, when asked for (bench/page/run.sh).
  const linesFile = process.env.VELMORA_BENCH_LINES;
  if (linesFile) {
    const { writeFileSync } = await import('node:fs');
    const lines = figures.map(
      (f) =>
        `- ${f.rows.toLocaleString('en')} loaded rows: first render median **${ms(f.renderMedian)}** ` +
        `(${LOADS} loads, ${ms(f.renderMin)}–${ms(f.renderMax)}); scrolling top to bottom at ${STEP_PX} px a frame, ` +
        `${f.frames} frames: interval median ${ms(f.median)}, p95 ${ms(f.p95)}, max **${ms(f.max)}**, ` +
        `**${f.over}** frames over ${FRAME_MS} ms (${f.overEarly} of them in the first ${EARLY_FRAMES}).`,
    );
    lines.push(
      `- Setup: ${browserVersion}, headless, software rendering, 1280×720 viewport; the real \`MessageList\` with synthetic rows ` +
        '(page/tests/browser/listHarness.tsx). First render: from `render()` to the task after the first frame that shows the rows. ' +
        `A frame is over ${FRAME_MS} ms when its animation-frame interval exceeds one 60 Hz refresh (plus the clock's 0.1 ms jitter). ` +
        'Aim: no frame over 16 ms at 10,000 rows.',
    );
    writeFileSync(linesFile, `${lines.join('\n')}\n`);
  }
}

await main();
