// The message frame in Chromium, under the page's own security policy: the frame's script (a
// packed file) hands link clicks to the page, which opens only web and mail addresses through the
// shell's opener; the frame cannot reach the page, run the mail's scripts, or be impersonated.
import type { Frame, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { FRAME_MESSAGE_TYPE } from '../../src/reading/frameDocument';
import { startBrowser, startPageServer, eventually, type Browser, type PageServer } from './support/browser';
import { ShellShim } from './support/shell';

let server: PageServer;
let browser: Browser;
let shell: ShellShim;
let page: Page;
// Windows the browser opened itself (not through the shell).
const popups: Page[] = [];

beforeAll(async () => {
  server = await startPageServer();
  shell = new ShellShim([]);
  browser = await startBrowser(async (context) => {
    await shell.attach(context);
    // Nothing leaves loopback, whatever a link in a test message names.
    await context.route(
      (url) => url.hostname !== '127.0.0.1',
      (route) => route.abort(),
    );
    context.on('page', (opened) => popups.push(opened));
  });
  page = browser.page;
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

const BODY = `
  <p><a id="web" href="https://example.test/offer?x=1">Offer</a></p>
  <p><a id="nested" href="https://example.test/nested"><span><b id="inner">nested</b></span></a></p>
  <p><a id="mail" href="mailto:ann@example.test">Mail Ann</a></p>
  <p><a id="jump" href="#far">Jump</a></p>
  <p><a id="tel" href="tel:+995555000000">Call</a></p>
  <p><a id="script" href="javascript:document.title='ran'">Script</a></p>
  <p><a id="nohref">No address</a></p>
  <div style="height: 4000px"></div>
  <p id="far">Far down</p>
  <script>window.inlineRan = true;</script>
  <img src="data:," onerror="window.handlerRan = true">
`;

async function showMessage(htmlBody: string): Promise<Frame> {
  await page.evaluate(
    (body) =>
      (
        window as unknown as { __frameHarness: { show(m: { subject: string; htmlBody: string }): void } }
      ).__frameHarness.show({ subject: 'Links', htmlBody: body }),
    htmlBody,
  );
  const handle = await eventually(() => page.$('iframe[data-testid="email-frame"]'), 'the frame element');
  const frame = await eventually(() => handle.contentFrame(), 'the frame');
  await eventually(
    () => frame.evaluate(() => document.getElementById('mb-wrap') !== null).catch(() => false),
    'mb-wrap',
  );
  // The frame's script has run once its element has loaded.
  await eventually(
    () =>
      frame
        .evaluate(() => performance.getEntriesByType('resource').some((e) => e.name.endsWith('/email-frame.js')))
        .catch(() => false),
    'the frame script',
  );
  return frame;
}

const opened = () => shell.commandCalls('plugin:opener|open_url').map((a) => a.url);

async function waitForOpened(count: number): Promise<void> {
  await eventually(() => opened().length >= count, `${count} opened links`);
}

beforeEach(async () => {
  shell.calls.length = 0;
  for (const opened of popups.splice(0)) await opened.close();
  await page.goto(`${server.origin}/harness?frame=1`);
  await eventually(() => page.evaluate(() => document.body.dataset.ready === 'frame'), 'the frame harness');
});

describe('links in the message frame', () => {
  it('web and mail links go to the shell opener; jumps, tel and script links do nothing outside', async () => {
    const frame = await showMessage(BODY);
    await frame.click('#web');
    await waitForOpened(1);
    await frame.click('#inner');
    await waitForOpened(2);

    for (const id of ['#tel', '#script', '#nohref']) await frame.click(id);
    await frame.click('#jump');
    // The jump scrolled inside the frame instead of opening the page's address in a window
    // (checked before the next click, which scrolls its own link into view).
    await eventually(
      () =>
        frame.evaluate(() => {
          const top = document.getElementById('far')?.getBoundingClientRect().top ?? -1;
          return top >= 0 && top < window.innerHeight ? true : null;
        }),
      'the jump inside the frame',
    );
    // A link opened after them shows that every earlier click has been handled.
    await frame.click('#mail');
    await waitForOpened(3);

    expect(opened()).toEqual([
      'https://example.test/offer?x=1',
      'https://example.test/nested',
      'mailto:ann@example.test',
    ]);
    expect(popups).toEqual([]);
    expect(await frame.evaluate(() => document.title)).not.toBe('ran');
  });

  it('a middle click is not taken by the frame', async () => {
    // By name: a link to a bare server number asks before it opens, which is not what is tested here.
    const target = `${server.origin.replace('127.0.0.1', 'localhost')}/popup-target`;
    const frame = await showMessage(`<p><a id="web" href="${target}">Open</a></p>`);
    await frame.click('#web', { button: 'middle' });
    // The browser's own handling: a new window, outside the sandbox.
    await eventually(() => popups[0]?.url() === target, 'the middle-click window');
    expect(opened()).toEqual([]);
    await frame.click('#web');
    await waitForOpened(1);
    expect(opened()).toEqual([target]);
    expect(popups.map((p) => p.url())).toEqual([target]);
  });
});

describe('the frame channel', () => {
  it('ignores messages that do not come from the frame, even with its type and id', async () => {
    const frame = await showMessage(BODY);
    const frameId = await frame.evaluate(() => document.getElementById('mb-wrap')?.getAttribute('data-frame-id') ?? '');
    expect(frameId).toMatch(/^emf-[0-9a-z]+$/);
    await page.evaluate(
      ({ type, id }) => {
        window.postMessage({ type, url: 'https://forged.test/other-id', frameId: 'emf-other' }, '*');
        window.postMessage({ type, url: 'https://forged.test/from-page', frameId: id }, '*');
      },
      { type: FRAME_MESSAGE_TYPE, id: frameId },
    );
    // From inside the frame, another frame's id is refused too.
    await frame.evaluate(
      (type) => parent.postMessage({ type, url: 'https://forged.test/wrong-id', frameId: 'emf-other' }, '*'),
      FRAME_MESSAGE_TYPE,
    );
    await frame.click('#web');
    await waitForOpened(1);
    expect(opened()).toEqual(['https://example.test/offer?x=1']);
  });

  it('the frame has an opaque origin: it cannot read the page, and the mail runs no script of its own', async () => {
    const frame = await showMessage(BODY);
    const probe = await frame.evaluate(() => {
      let parentDocument = 'readable';
      try {
        void parent.document.title;
      } catch (error) {
        parentDocument = (error as Error).name;
      }
      let storage = 'readable';
      try {
        void window.localStorage.length;
      } catch (error) {
        storage = (error as Error).name;
      }
      const w = window as unknown as { inlineRan?: boolean; handlerRan?: boolean };
      return {
        origin: window.origin,
        parentDocument,
        storage,
        inline: w.inlineRan ?? false,
        handler: w.handlerRan ?? false,
      };
    });
    expect(probe).toEqual({
      origin: 'null',
      parentDocument: 'SecurityError',
      storage: 'SecurityError',
      inline: false,
      handler: false,
    });
  });
});
