import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { printDocument, printFrameSandbox, waitForImages } from './print';
import { sanitizeEmailHtml } from './sanitize';

// Built the way the reading pane builds it: escaped header texts around a body block that went
// through sanitizeEmailHtml.
function printable(mailHtml: string, subject = 'Hello'): string {
  return [
    '<!DOCTYPE html><html><head><meta charset="utf-8">',
    `<title>${subject}</title><style>.body { font-size: 15px; }</style></head><body>`,
    `<h1>${subject}</h1><div class="meta"><div><strong>From:</strong> Ada &lt;ada@corvane.test&gt;</div></div>`,
    `<div class="body">${sanitizeEmailHtml(mailHtml)}</div>`,
    '</body></html>',
  ].join('');
}

const frames = (): HTMLIFrameElement[] => Array.from(document.querySelectorAll('iframe[data-velmora-print]'));

// The test environment does not read srcdoc: the frame's document is the empty one it starts
// with, so a test puts in what it needs (images), watches the frame's print() (doing `print`
// instead) and then tells the page that the frame has loaded.
function load(
  frame: HTMLIFrameElement | undefined,
  images: string[] = [],
  print: () => void = () => {},
): HTMLImageElement[] {
  const child = frame!.contentWindow!;
  const doc = frame!.contentDocument!;
  prints.push(vi.spyOn(child, 'print').mockImplementation(print));
  vi.spyOn(child, 'focus').mockImplementation(() => {});
  const added = images.map((src) => {
    const image = doc.createElement('img');
    image.src = src;
    doc.body.appendChild(image);
    return image;
  });
  frame!.dispatchEvent(new Event('load'));
  return added;
}

let prints: MockInstance<() => void>[] = [];

const printCalls = (): number => prints.reduce((sum, print) => sum + print.mock.calls.length, 0);

function printNow(html: string): HTMLIFrameElement {
  printDocument(html);
  const frame = frames()[0]!;
  load(frame);
  vi.advanceTimersToNextFrame();
  vi.advanceTimersToNextFrame();
  return frame;
}

beforeEach(() => {
  vi.useFakeTimers();
  prints = [];
});

afterEach(() => {
  // Lets every wait, print and clean-up still pending run out before the next test.
  vi.runAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const frame of frames()) frame.remove();
});

describe('printDocument', () => {
  it('prints from a frame of its own that runs no script; nothing of the mail enters the page', () => {
    const headBefore = document.head.innerHTML;
    const bodyBefore = Array.from(document.body.children);
    const html = printable(
      '<style>body::after { content: "covered"; position: fixed; } .promo { color: #c00; }</style>' +
        '<p class="promo" onclick="alert(1)">Sale</p><script>alert(2)</script>',
    );
    printDocument(html);

    expect(document.head.innerHTML).toBe(headBefore);
    const [frame] = frames();
    expect(Array.from(document.body.children)).toEqual([...bodyBefore, frame]);
    expect(frame?.getAttribute('sandbox')).toBe('allow-same-origin allow-modals');
    expect(printFrameSandbox().split(' ')).not.toContain('allow-scripts');
    expect(frame?.getAttribute('aria-hidden')).toBe('true');
    expect(frame?.getAttribute('tabindex')).toBe('-1');
    expect(frame?.style.pointerEvents).toBe('none');
    expect(frame?.style.opacity).toBe('0');
    expect(frame?.getAttribute('srcdoc')).toBe(html);
    // The mail's style and markup are in the frame's document, not in the page's.
    expect(document.querySelector('.promo')).toBeNull();
    expect(Array.from(document.querySelectorAll('style'), (style) => style.textContent).join('')).not.toContain(
      'covered',
    );
  });

  it('prints after two animation frames when no image is loading, focusing the frame first', () => {
    printDocument(printable('<p>No images</p>'));
    const frame = frames()[0]!;
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(printCalls()).toBe(0);
    load(frame);
    vi.advanceTimersToNextFrame();
    expect(printCalls()).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(printCalls()).toBe(1);
    const focus = vi.mocked(frame.contentWindow!.focus);
    expect(focus.mock.invocationCallOrder[0]).toBeLessThan(prints[0]!.mock.invocationCallOrder[0] ?? 0);
  });

  it.each([
    ['loads', 'load'],
    ['fails', 'error'],
  ])('prints as soon as a loading image %s', (_name, event) => {
    printDocument(printable('<p>x</p>'));
    const [image] = load(frames()[0], ['https://img.test/a.png']);
    vi.advanceTimersByTime(1000);
    expect(printCalls()).toBe(0);
    image!.dispatchEvent(new Event(event));
    expect(printCalls()).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(printCalls()).toBe(1);
  });

  it('prints after 1500 ms when an image never finishes, and not again when it does', () => {
    printDocument(printable('<p>x</p>'));
    const [image] = load(frames()[0], ['https://img.test/a.png']);
    vi.advanceTimersByTime(1499);
    expect(printCalls()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(printCalls()).toBe(1);
    image!.dispatchEvent(new Event('load'));
    expect(printCalls()).toBe(1);
  });

  it.each([
    ["the frame's window", (frame: HTMLIFrameElement) => frame.contentWindow!],
    ["the page's window", () => window],
  ])('cleans up on "afterprint" at %s', (_where, target) => {
    printDocument(printable('<p>x</p>'));
    const frame = frames()[0]!;
    load(frame);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(frames()).toHaveLength(1);
    target(frame).dispatchEvent(new Event('afterprint'));
    expect(frames()).toHaveLength(0);
  });

  it('cleans up on an "afterprint" that comes before the print call returns', () => {
    printDocument(printable('<p>x</p>'));
    const frame = frames()[0]!;
    load(frame, [], () => frame.contentWindow!.dispatchEvent(new Event('afterprint')));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(printCalls()).toBe(1);
    expect(frames()).toHaveLength(0);
  });

  it('cleans up 60 seconds after printing when "afterprint" never comes', () => {
    printDocument(printable('<p>x</p>'));
    load(frames()[0]);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(59_999);
    expect(frames()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(frames()).toHaveLength(0);
  });

  it('cleans up once: the timer of a print ended by "afterprint" leaves a later print alone', () => {
    printDocument(printable('<p>first</p>'));
    const first = frames()[0]!;
    load(first);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    first.contentWindow?.dispatchEvent(new Event('afterprint'));
    vi.advanceTimersByTime(30_000);
    printDocument(printable('<p>second</p>'));
    vi.advanceTimersByTime(30_000);
    expect(frames()).toHaveLength(1);
    expect(frames()[0]?.getAttribute('srcdoc')).toContain('second');
  });

  it('one print at a time: a new one replaces an earlier one that has printed, whose clean-up then leaves it alone', () => {
    printNow(printable('<p>first</p>'));
    vi.advanceTimersByTime(10_000);
    printDocument(printable('<p>second</p>'));
    expect(frames()).toHaveLength(1);
    expect(frames()[0]?.getAttribute('srcdoc')).toContain('second');
    load(frames()[0]);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(50_000);
    expect(frames()).toHaveLength(1);
    expect(printCalls()).toBe(2);
    vi.advanceTimersByTime(10_100);
    expect(frames()).toHaveLength(0);
  });

  it('a print replaced while its images load never prints', () => {
    printDocument(printable('<p>first</p>'));
    const [firstImage] = load(frames()[0], ['https://img.test/a.png']);
    printDocument(printable('<p>second</p>'));
    load(frames()[0]);
    firstImage!.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(1500);
    expect(printCalls()).toBe(1);
    expect(prints[0]!.mock.calls).toHaveLength(0);
    expect(frames()).toHaveLength(1);
    expect(frames()[0]?.getAttribute('srcdoc')).toContain('second');
  });

  it('swallows a failing print call and still cleans up', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    printDocument(printable('<p>x</p>'));
    load(frames()[0], [], () => {
      throw new Error('no printer');
    });
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(printCalls()).toBe(1);
    expect(log).toHaveBeenCalledWith(expect.stringMatching(/^velmora: the print call failed: .*no printer/));
    vi.advanceTimersByTime(60_000);
    expect(frames()).toHaveLength(0);
  });
});

describe('waitForImages', () => {
  function images(...sources: (string | null)[]): HTMLElement {
    const root = document.createElement('div');
    for (const source of sources) {
      const image = document.createElement('img');
      if (source !== null) image.src = source;
      root.appendChild(image);
    }
    return root;
  }

  it('waits for every loading image, skipping those already complete', () => {
    const done = vi.fn();
    const root = images('https://img.test/a.png', null, 'https://img.test/b.png');
    waitForImages(root, done);
    const [first, , second] = Array.from(root.querySelectorAll('img'));
    first?.dispatchEvent(new Event('load'));
    first?.dispatchEvent(new Event('load'));
    expect(done).not.toHaveBeenCalled();
    second?.dispatchEvent(new Event('error'));
    expect(done).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5000);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('gives up at the time limit given and never runs twice', () => {
    const done = vi.fn();
    const root = images('https://img.test/a.png', 'https://img.test/b.png');
    waitForImages(root, done, 300);
    root.querySelector('img')?.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(299);
    expect(done).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(done).toHaveBeenCalledTimes(1);
    for (const image of root.querySelectorAll('img')) image.dispatchEvent(new Event('load'));
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('with no image loading, runs after the second animation frame', () => {
    const done = vi.fn();
    waitForImages(images(null), done);
    vi.advanceTimersToNextFrame();
    expect(done).not.toHaveBeenCalled();
    vi.advanceTimersToNextFrame();
    expect(done).toHaveBeenCalledTimes(1);
  });
});
