// Features loaded when first used bring their own style sheets: each must be styled from the
// moment it is in the document, never drawn first without its rules (a flash of unstyled content),
// even when its sheet arrives late. The style sheets are served slowly here, and a watcher reads a
// rule of the feature's own sheet at the instant its element is inserted.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { storeSignedIn } from './support/accounts';
import type { PageServer } from './support/browser';
import { startMailApp, type MailApp } from './support/mailApp';
import type { Service } from './support/service';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const SHEET_DELAY_MS = 400;

// Per feature: an element it draws, and a property its own sheet sets on it (against the default).
const FEATURES = {
  reading: { selector: '.reading-toolbar', property: 'display', styled: 'flex' },
  compose: { selector: '.compose-pane', property: 'container-type', styled: 'inline-size' },
  settings: { selector: '.settings-nav', property: 'display', styled: 'flex' },
  help: { selector: '.help-center__head', property: 'display', styled: 'flex' },
} as const;
type Feature = keyof typeof FEATURES;

let app: MailApp;
let server: PageServer;
let service: Service;
let page: Page;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, page } = app);
  await page.route('**/assets/*.css', async (route) => {
    await new Promise((resolve) => setTimeout(resolve, SHEET_DELAY_MS));
    await route.continue();
  });
  await page.addInitScript(watchEveryDocument, FEATURES);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
});

// Watches every document the page loads: the first time each feature's element is inserted, the
// value of its property right then is kept.
function watchEveryDocument(features: typeof FEATURES): void {
  const seen: Record<string, string> = {};
  (window as unknown as { __firstStyles: Record<string, string> }).__firstStyles = seen;
  const look = () => {
    for (const [name, { selector, property }] of Object.entries(features)) {
      if (name in seen) continue;
      const element = document.querySelector(selector);
      if (element) seen[name] = getComputedStyle(element).getPropertyValue(property);
    }
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true });
}

async function firstStyle(feature: Feature): Promise<string> {
  const { selector } = FEATURES[feature];
  await page.waitForSelector(selector);
  return page.evaluate(
    (name) => (window as unknown as { __firstStyles: Record<string, string> }).__firstStyles[name] ?? '(not seen)',
    feature,
  );
}

describe('lazily loaded features and their style sheets', () => {
  it('the reading pane, compose, settings and help are styled when they first appear', async () => {
    await storeSignedIn(page, service, app.shell, [ADA]);
    await page.goto(`${server.origin}/inbox`);
    await page.waitForSelector('.email-row');
    await page.locator('.email-row').first().locator('.email-row__open').click();
    expect(await firstStyle('reading')).toBe(FEATURES.reading.styled);

    // Each from a fresh start of the page at its address, so its code and sheet load anew.
    for (const [feature, path] of [
      ['compose', '/compose'],
      ['settings', '/settings/profile'],
      ['help', '/help'],
    ] as const) {
      await page.goto(`${server.origin}${path}`);
      expect(await firstStyle(feature), feature).toBe(FEATURES[feature].styled);
    }
  });
});
