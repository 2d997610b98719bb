// Text at 200 %: the window's page zoom doubled, which lays the page out in half the CSS pixels (a
// 1600×1000 window holds an 800×500 page). Every control on the login screen, the mail view with
// a message open, compose, each settings tab and help stays whole: none is cut by a box that hides
// what overflows it, and none runs off a window that cannot scroll to it. Screenshots are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { SETTINGS_TABS } from '../../src/core/routes';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const OUTPUT = join(process.cwd(), '..', 'tests', 'out', 'screens');

let app: MailApp;
let server: PageServer;
let service: Service;
let page: Page;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, page } = app);
  mkdirSync(OUTPUT, { recursive: true });
});

afterAll(async () => {
  await page?.setViewportSize({ width: 1280, height: 800 });
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
  await page.setViewportSize({ width: 800, height: 500 });
});

// The controls on screen that are partly cut: by an ancestor that hides its overflow (a control
// wholly outside one is hidden on purpose, not cut), or by the window's edge where nothing scrolls.
function cutControls(): Promise<string[]> {
  return page.evaluate(() => {
    const controls = document.querySelectorAll<HTMLElement>(
      'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [tabindex]:not([tabindex="-1"])',
    );
    const found: string[] = [];
    const name = (e: HTMLElement) =>
      `${e.tagName.toLowerCase()}.${String(e.className).split(' ').join('.')} "${(e.getAttribute('aria-label') ?? e.textContent ?? '').trim().slice(0, 40)}"`;
    for (const control of controls) {
      if (control.closest('[aria-hidden="true"], [hidden], .sr-only')) continue;
      const style = getComputedStyle(control);
      if (style.visibility !== 'visible' || style.display === 'none') continue;
      const r = control.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      // Up to the nearest box that scrolls (beyond it, scrolling brings the control into view).
      let scrolls = false;
      for (let a = control.parentElement; a && a !== document.documentElement; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (/auto|scroll/.test(s.overflowX + s.overflowY)) {
          scrolls = true;
          break;
        }
        const box = a.getBoundingClientRect();
        if (box.width < 1 || box.height < 1) continue;
        const inside = r.right > box.left && r.left < box.right && r.bottom > box.top && r.top < box.bottom;
        if (!inside) break;
        const cutX = /hidden|clip/.test(s.overflowX) && (r.left < box.left - 1 || r.right > box.right + 1);
        const cutY = /hidden|clip/.test(s.overflowY) && (r.top < box.top - 1 || r.bottom > box.bottom + 1);
        if (cutX || cutY) {
          found.push(`${name(control)} cut by ${a.tagName.toLowerCase()}.${String(a.className).split(' ').join('.')}`);
          break;
        }
      }
      const offWindow = r.left < -1 || r.top < -1 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1;
      const onWindow = r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight;
      if (offWindow && onWindow && !scrolls) found.push(`${name(control)} runs off the window`);
    }
    return [...new Set(found)];
  });
}

async function look(name: string, problems: string[]): Promise<void> {
  for (const cut of await cutControls()) problems.push(`${name}: ${cut}`);
  await page.screenshot({ path: join(OUTPUT, `large-text-${name}.png`) });
}

async function signedIn(path: string, ready: string): Promise<void> {
  await storeSignedIn(page, service, app.shell, [ADA]);
  await page.goto(`${server.origin}${path}`);
  await page.waitForSelector(ready);
}

describe('at 200 % text', () => {
  it('the login screen, the mail view, a message and compose keep every control whole', async () => {
    const problems: string[] = [];
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('.desktop-login');
    await look('login', problems);

    await signedIn('/inbox', '.email-row');
    await look('list', problems);
    await page.locator('.email-row__open').first().click();
    await page.waitForSelector('.reading-toolbar');
    await page.waitForSelector('.email-frame');
    await look('reading', problems);

    await page.goto(`${server.origin}/compose`);
    await page.waitForSelector('.compose-pane');
    await look('compose', problems);
    expect(problems, problems.join('\n')).toEqual([]);
  });

  it('each settings tab and help keep every control whole', async () => {
    const problems: string[] = [];
    await signedIn('/settings/profile', '.set-card');
    for (const tab of SETTINGS_TABS) {
      await page.goto(`${server.origin}/settings/${tab}`);
      await page.waitForSelector('.set-card');
      await eventually(
        () => page.evaluate(() => document.querySelectorAll('.spinner').length === 0),
        `the ${tab} tab loaded`,
      );
      await look(`settings-${tab}`, problems);
    }
    await page.goto(`${server.origin}/help`);
    await page.waitForSelector('.panel--main');
    await look('help', problems);
    expect(problems, problems.join('\n')).toEqual([]);
  });
});
