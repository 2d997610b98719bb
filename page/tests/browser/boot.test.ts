// The built page in Chromium: the stored theme and language are in place before the first frame,
// set by the document's own inline scripts (the bundle is held back to show it), and the bundle
// then boots into the same state with its texts translated.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBrowser, startPageServer, eventually, type Browser, type PageServer } from './support/browser';
import { ShellShim } from './support/shell';

// What the first animation frame saw, before anything was painted.
const firstFrameProbe = `
  requestAnimationFrame(() => {
    const root = document.documentElement;
    window.__firstFrame = {
      theme: root.getAttribute('data-theme'),
      lang: root.getAttribute('lang'),
      scheme: root.style.colorScheme,
      background: getComputedStyle(root).backgroundColor,
      bundleRan: root.classList.contains('desktop-app'),
    };
  });
`;

let server: PageServer;
let browser: Browser;
let shell: ShellShim;

beforeAll(async () => {
  server = await startPageServer();
  shell = new ShellShim([]);
  browser = await startBrowser(async (context) => {
    await shell.attach(context);
    await context.addInitScript({ content: firstFrameProbe });
  });
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

interface Case {
  what: string;
  storage: Record<string, string>;
  cookies: Record<string, string>;
  osScheme: 'light' | 'dark';
  theme: 'light' | 'dark';
  lang: string;
  text: string;
}

const DARK_BACKGROUND = 'rgb(11, 20, 27)';
const LIGHT_BACKGROUND = 'rgb(244, 245, 246)';

const cases: Case[] = [
  {
    what: 'stored dark theme and stored Russian',
    storage: { 'velmora-theme': 'dark', 'velmora-locale': 'ru' },
    cookies: {},
    osScheme: 'light',
    theme: 'dark',
    lang: 'ru',
    text: 'Войти',
  },
  {
    what: 'the cookies alone: dark and Georgian',
    storage: {},
    cookies: { app_theme: 'dark', app_locale: 'ka' },
    osScheme: 'light',
    theme: 'dark',
    lang: 'ka',
    text: 'შესვლა',
  },
  {
    what: '"system" on a dark desktop, no language stored',
    storage: { 'velmora-theme': 'system' },
    cookies: {},
    osScheme: 'dark',
    theme: 'dark',
    lang: 'en',
    text: 'Sign in',
  },
  {
    what: 'stored light on a dark desktop, Kazakh',
    storage: { 'velmora-theme': 'light', 'velmora-locale': 'kk' },
    cookies: {},
    osScheme: 'dark',
    theme: 'light',
    lang: 'kk',
    text: 'Кіру',
  },
];

describe('boot', () => {
  it.each(cases)('$what: in place before the first frame', async (c) => {
    const { page, context } = browser;
    await page.emulateMedia({ colorScheme: c.osScheme });
    await page.goto(`${server.origin}/`);
    await page.evaluate(() => window.localStorage.clear());
    await context.clearCookies();
    await page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) window.localStorage.setItem(key, value);
    }, c.storage);
    await context.addCookies(Object.entries(c.cookies).map(([name, value]) => ({ name, value, url: server.origin })));

    // Without the bundle: only the document's own scripts can have done it.
    await page.route('**/assets/index-*.js', (route) => route.abort());
    await page.goto(`${server.origin}/inbox`);
    const first = await eventually(
      () => page.evaluate(() => (window as { __firstFrame?: unknown }).__firstFrame),
      'the first frame',
    );
    expect(first).toEqual({
      theme: c.theme,
      lang: c.lang,
      scheme: c.theme,
      background: c.theme === 'dark' ? DARK_BACKGROUND : LIGHT_BACKGROUND,
      bundleRan: false,
    });
    await page.unroute('**/assets/index-*.js');

    // With the bundle: the same state, and the first render already translated.
    await page.goto(`${server.origin}/inbox`);
    await eventually(() => page.locator('.c-split__title').count(), 'the login screen');
    expect(await page.locator('.c-split__title').textContent()).toBe(c.text);
    const after = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      lang: document.documentElement.getAttribute('lang'),
      desktop: document.documentElement.classList.contains('desktop-app'),
      stored: window.localStorage.getItem('velmora-locale'),
    }));
    expect(after).toEqual({ theme: c.theme, lang: c.lang, desktop: true, stored: c.lang === 'en' ? 'en' : c.lang });
    expect(browser.problems).toEqual([]);
  });

  it("loads only the current language's table", async () => {
    const { page } = browser;
    await page.goto(`${server.origin}/`);
    await page.evaluate(() => window.localStorage.setItem('velmora-locale', 'uz'));
    const scripts: string[] = [];
    page.on('request', (request) => {
      if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname);
    });
    await page.reload();
    await eventually(() => page.locator('.c-split__title').count(), 'the login screen');
    const tables = scripts.filter((path) => /\/assets\/(az|ru|ka|uz|kk)-/.test(path));
    expect(tables).toHaveLength(1);
    expect(tables[0]).toMatch(/\/assets\/uz-/);
  });
});
