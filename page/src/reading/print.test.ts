import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { printDocument, waitForImages } from './print';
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

const roots = (): Element[] => Array.from(document.querySelectorAll('#velmora-print-root'));
const printStyles = (): Element[] => Array.from(document.querySelectorAll('style[data-velmora-print]'));
const rootImage = (): HTMLImageElement => document.querySelector('#velmora-print-root img') as HTMLImageElement;

let print: MockInstance<() => void>;

beforeEach(() => {
  vi.useFakeTimers();
  print = vi.spyOn(window, 'print').mockImplementation(() => {});
  vi.spyOn(window, 'focus').mockImplementation(() => {});
});

afterEach(() => {
  // Lets every wait, print and clean-up still pending run out before the next test.
  vi.runAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('printDocument', () => {
  it('puts the sanitised body into a root hidden on screen, with the styles in print media only', () => {
    printDocument(
      printable(
        '<style>.promo { color: #c00; }</style><p class="promo" onclick="alert(1)">Sale</p>' +
          '<script>alert(2)</script><iframe src="https://evil.test/"></iframe><a href="javascript:alert(3)">x</a>',
      ),
    );

    const [root] = roots();
    expect(root?.parentElement).toBe(document.body);
    expect(root?.getAttribute('aria-hidden')).toBe('true');
    expect(root?.querySelector('h1')?.textContent).toBe('Hello');
    expect(root?.querySelector('.body .promo')?.textContent).toBe('Sale');
    expect(root?.querySelectorAll('script, iframe, style')).toHaveLength(0);
    const attributes = Array.from(root?.querySelectorAll('*') ?? []).flatMap((element) => element.getAttributeNames());
    expect(attributes.filter((name) => name.startsWith('on'))).toEqual([]);
    expect(root?.querySelector('a')?.hasAttribute('href')).toBe(false);

    const [style] = printStyles();
    expect(style?.parentElement).toBe(document.head);
    const rules = Array.from((style as HTMLStyleElement).sheet?.cssRules ?? []);
    expect(rules[0]).toBeInstanceOf(CSSStyleRule);
    expect((rules[0] as CSSStyleRule).selectorText).toBe('#velmora-print-root');
    expect((rules[0] as CSSStyleRule).style.display).toBe('none');
    expect(rules).toHaveLength(2);
    const media = rules[1] as CSSMediaRule;
    expect(media.media.mediaText).toBe('print');
    const selectors = Array.from(media.cssRules, (rule) => (rule as CSSStyleRule).selectorText);
    expect(selectors).toEqual([
      'html, body',
      'body > *:not(#velmora-print-root)',
      '#velmora-print-root',
      '.body',
      '.promo',
    ]);
    expect((media.cssRules[2] as CSSStyleRule).style.getPropertyPriority('display')).toBe('important');
  });

  it('prints after two animation frames when no image is loading, focusing the window first', () => {
    const focus = vi.mocked(window.focus);
    printDocument(printable('<p>No images</p>'));
    expect(print).not.toHaveBeenCalled();
    vi.advanceTimersToNextFrame();
    expect(print).not.toHaveBeenCalled();
    vi.advanceTimersToNextFrame();
    expect(print).toHaveBeenCalledTimes(1);
    expect(focus.mock.invocationCallOrder[0]).toBeLessThan(print.mock.invocationCallOrder[0] ?? 0);
  });

  it.each([
    ['loads', 'load'],
    ['fails', 'error'],
  ])('prints as soon as a loading image %s', (_name, event) => {
    printDocument(printable('<p><img src="https://img.test/a.png" alt="a"></p>'));
    vi.advanceTimersByTime(1000);
    expect(print).not.toHaveBeenCalled();
    rootImage().dispatchEvent(new Event(event));
    expect(print).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('prints after 1500 ms when an image never finishes, and not again when it does', () => {
    printDocument(printable('<p><img src="https://img.test/a.png" alt="a"></p>'));
    vi.advanceTimersByTime(1499);
    expect(print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(print).toHaveBeenCalledTimes(1);
    rootImage().dispatchEvent(new Event('load'));
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('cleans up on "afterprint"', () => {
    printDocument(printable('<p>x</p>'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(roots()).toHaveLength(1);
    window.dispatchEvent(new Event('afterprint'));
    expect(roots()).toHaveLength(0);
    expect(printStyles()).toHaveLength(0);
  });

  it('cleans up on an "afterprint" that comes before the print call returns', () => {
    print.mockImplementation(() => window.dispatchEvent(new Event('afterprint')));
    printDocument(printable('<p>x</p>'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(print).toHaveBeenCalledTimes(1);
    expect(roots()).toHaveLength(0);
    expect(printStyles()).toHaveLength(0);
  });

  it('cleans up 60 seconds after printing when "afterprint" never comes', () => {
    printDocument(printable('<p>x</p>'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(59_999);
    expect(roots()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(roots()).toHaveLength(0);
    expect(printStyles()).toHaveLength(0);
  });

  it('cleans up once: the timer of a print ended by "afterprint" leaves a later print alone', () => {
    printDocument(printable('<p>first</p>'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    window.dispatchEvent(new Event('afterprint'));
    vi.advanceTimersByTime(30_000);
    printDocument(printable('<p>second</p>'));
    vi.advanceTimersByTime(30_000);
    expect(roots()).toHaveLength(1);
    expect(roots()[0]?.textContent).toContain('second');
    expect(printStyles()).toHaveLength(1);
  });

  it('a new print replaces an earlier one that has printed, whose clean-up then leaves it alone', () => {
    printDocument(printable('<style>.first { color: red; }</style><p class="first">first</p>'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(10_000);
    printDocument(printable('<p>second</p>'));
    expect(roots()).toHaveLength(1);
    expect(roots()[0]?.textContent).toContain('second');
    expect(printStyles()).toHaveLength(1);
    expect(printStyles()[0]?.textContent).not.toContain('.first');

    vi.advanceTimersByTime(50_000);
    expect(roots()).toHaveLength(1);
    expect(print).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(10_100);
    expect(roots()).toHaveLength(0);
  });

  it('a print replaced while its images load never prints', () => {
    printDocument(printable('<p><img src="https://img.test/a.png" alt="a">first</p>'));
    const firstImage = rootImage();
    printDocument(printable('<p>second</p>'));
    firstImage.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(1500);
    expect(print).toHaveBeenCalledTimes(1);
    expect(roots()).toHaveLength(1);
    expect(roots()[0]?.textContent).toContain('second');
  });

  it('swallows a failing print call and still cleans up', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    print.mockImplementation(() => {
      throw new Error('no printer');
    });
    printDocument(printable('<p>x</p>'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(print).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith(expect.stringMatching(/^velmora: the print call failed: .*no printer/));
    vi.advanceTimersByTime(60_000);
    expect(roots()).toHaveLength(0);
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
