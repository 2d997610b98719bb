// The Profile and Security settings tabs in Chromium against the reference service: two-factor set-up
// with a real authenticator code and the QR code read back module by module, then a sign-in that
// needs the second factor; an app password shown once; a large photo that reaches the service small.
import { createHmac } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import type { Page } from 'playwright-core';
import { encode } from 'uqr';
import { QR_OPTIONS } from '../../src/settings/security/qrCode';
import { eventually, type PageServer } from './support/browser';
import type { Service } from './support/service';
import type { ShellShim } from './support/shell';
import { startMailApp, type MailApp } from './support/mailApp';
import { storeSignedIn, type Session } from './support/accounts';

const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };
const OUTPUT = join(process.cwd(), '..', 'tests', 'out', 'screens');

let app: MailApp;
let server: PageServer;
let service: Service;
let shell: ShellShim;
let page: Page;
let ada: Session;

beforeAll(async () => {
  app = await startMailApp();
  ({ server, service, shell, page } = app);
});

afterAll(async () => {
  await app?.stop();
});

beforeEach(async () => {
  await app.reset();
  [ada] = (await storeSignedIn(page, service, shell, [ADA])) as [Session];
  // The first-run notification question would cover the settings.
  await page.evaluate(() => window.localStorage.setItem('velmora.desktop.notifications.onboarded', '1'));
  app.browser.problems.length = 0;
});

// RFC 6238 with SHA-1, six digits and 30-second steps, from a base32 key.
function totp(secret: string, stepOffset = 0): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of secret.replace(/=+$/, '').toUpperCase()) bits += alphabet.indexOf(c).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g)!.map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(Date.now() / 30_000) + stepOffset));
  const mac = createHmac('sha1', key).update(counter).digest();
  const at = mac[mac.length - 1]! & 0x0f;
  const value = (mac.readUInt32BE(at) & 0x7fffffff) % 1_000_000;
  return String(value).padStart(6, '0');
}

async function openTab(key: 'profile' | 'security'): Promise<void> {
  await page.goto(`${server.origin}/settings${key === 'profile' ? '' : `/${key}`}`);
  await page.waitForSelector('.settings .set-card');
}

async function storedText(): Promise<string> {
  return page.evaluate(() => JSON.stringify({ ...window.localStorage }) + JSON.stringify({ ...window.sessionStorage }));
}

// The QR picture read back: one square per dark module in its path.
async function shownQrModules(): Promise<boolean[][]> {
  const { d, size } = await page.$eval('svg.qr-code', (svg) => ({
    d: svg.querySelector('path')?.getAttribute('d') ?? '',
    size: Number(svg.getAttribute('data-modules')),
  }));
  const modules = Array.from({ length: size }, () => Array.from({ length: size }, () => false));
  for (const [, x, y] of d.matchAll(/M(\d+) (\d+)h1v1h-1z/g)) modules[Number(y)]![Number(x)] = true;
  return modules;
}

function imageSize(dataUrl: string): { type: string; width: number; height: number } {
  const [, type, base64] = /^data:(image\/[a-z+]+);base64,(.*)$/.exec(dataUrl)!;
  const bytes = Buffer.from(base64!, 'base64');
  if (type === 'image/png') return { type, width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  // JPEG: walk the segments to the frame header.
  let at = 2;
  while (at < bytes.length) {
    const marker = bytes[at + 1]!;
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { type: type!, width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    }
    at += 2 + length;
  }
  throw new Error('no frame header');
}

describe('security settings', () => {
  it('two-factor set-up: the QR code is the authenticator address, a real code turns it on, and sign-in then asks for one', async () => {
    await openTab('security');
    await page.click('button:has-text("Set up authenticator")');
    const secret = ((await page.textContent('.secret-box__value')) ?? '').trim();
    const uri = (await page.getAttribute('a.two-factor-link', 'href')) ?? '';
    expect(secret).toMatch(/^[A-Z2-7]{16,}$/);
    expect(new URL(uri).searchParams.get('secret')).toBe(secret);
    expect(uri).toContain(encodeURIComponent(ADA.email));
    // Regenerated from the library with the page's options, the matrix is the one on the screen.
    expect(await shownQrModules()).toEqual(encode(uri, QR_OPTIONS).data);

    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'settings-security-setup-light.png'), fullPage: true });

    await page.fill('input[type="password"]', ADA.password);
    const code = totp(secret);
    await page.fill('input[inputmode="numeric"]', `${code.slice(0, 3)} ${code.slice(3)}`);
    await page.click('button:has-text("Enable two-factor authentication")');
    await page.waitForSelector('ul.recovery-codes');
    const codes = await page.$$eval('ul.recovery-codes code', (list) => list.map((c) => c.textContent ?? ''));
    expect(codes).toHaveLength(10);
    const stored = await storedText();
    for (const s of [secret, ...codes]) expect(stored).not.toContain(s);
    await page.screenshot({ path: join(OUTPUT, 'settings-security-codes-light.png'), fullPage: true });
    await page.click('button:has-text("I saved these codes")');
    await page.waitForSelector('text=Two-factor authentication is on');
    expect(await page.textContent('.set-card__desc')).toBe('10 unused recovery codes remain.');
    const status = await service.call('GET', '/api/dedi/two-factor', undefined, ada.token);
    expect(status.json).toMatchObject({ enabled: true, recoveryCodesRemaining: 10 });

    // Signed out and in again: the password alone is not enough now.
    await page.click('button:has-text("Back to mail")');
    await page.click('button:has-text("Log out all accounts")');
    await page.click('[role="dialog"] button:has-text("Log out")');
    await page.waitForSelector('.desktop-root--login');
    await page.fill('#desktop-email', ADA.email);
    await page.fill('#desktop-password', ADA.password);
    await page.click('.c-auth-stage__panel--login button[type="submit"]');
    await page.waitForSelector('.c-auth-stage[data-two-factor-pending="true"]');
    // The step after the one that enabled it: each step's code is accepted once.
    await page.fill('#desktop-2fa', totp(secret, 1));
    await page.click('.c-auth-stage__panel--two-factor button[type="submit"]');
    await page.waitForSelector('.desktop-root--dedi .sidebar-profile');
    expect(app.browser.problems).toEqual([]);
  });

  it('a new app password is shown once: not stored, gone after leaving the tab, and it signs a mail app in', async () => {
    await openTab('security');
    await page.waitForSelector('text=No app passwords yet');
    await page.fill('input[placeholder="e.g. iPhone Dedi"]', '  Thunderbird  ');
    await page.fill('input[type="password"]', ADA.password);
    await page.click('button:has-text("Create app password")');
    await page.waitForSelector('text=Your new app password');
    const password = ((await page.textContent('.secret-box__value')) ?? '').trim();
    expect(password).toMatch(/^[a-z]{4}( [a-z]{4}){3}$/);
    expect(await page.textContent('.set-card__desc:has-text("Paste it into")')).toContain(
      'Paste it into Thunderbird as the password',
    );
    const login = await service.call('POST', '/__test/mail-app-login', {
      email: ADA.email,
      password: password.replace(/ /g, ''),
    });
    expect(login.json).toMatchObject({ accepted: true, via: 'app-password' });
    expect(await storedText()).not.toContain(password);
    await page.screenshot({ path: join(OUTPUT, 'settings-security-app-password-light.png'), fullPage: true });

    await page.click('.settings-nav__item:has-text("Profile")');
    await page.waitForSelector('text=Profile details');
    await page.click('.settings-nav__item:has-text("Security")');
    await page.waitForSelector('.set-row__title:has-text("Thunderbird")');
    expect(await page.textContent('body')).not.toContain(password);
    expect(await page.locator('text=Your new app password').count()).toBe(0);
    // The mail app's sign-in above is its last use.
    expect(await page.textContent('.set-row__desc')).toMatch(/^Last used .+ from 127\.0\.0\.1$/);
  });

  it('both tabs in both themes', async () => {
    mkdirSync(OUTPUT, { recursive: true });
    await service.call('POST', '/api/dedi/user/profile', { recoveryEmail: 'ada@elsewhere.test' }, ada.token);
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => window.localStorage.setItem('velmora-theme', t), theme);
      for (const key of ['profile', 'security'] as const) {
        await openTab(key);
        await eventually(
          async () => ((await page.locator('text=Loading…').count()) === 0 ? true : null),
          'the cards to load',
        );
        expect(await page.getAttribute('html', 'data-theme')).toBe(theme);
        await page.screenshot({ path: join(OUTPUT, `settings-${key}-${theme}.png`) });
        await page.locator('.set-card').last().scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(OUTPUT, `settings-${key}-${theme}-end.png`) });
      }
    }
  });
});

describe('profile settings', () => {
  it('a large photo is scaled in the page and reaches the service at 256 pixels at most', async () => {
    await openTab('profile');
    // A 3000×2000 photograph of noise: several megabytes as a JPEG.
    const original = await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 3000;
      canvas.height = 2000;
      const context = canvas.getContext('2d')!;
      const pixels = context.createImageData(3000, 2000);
      for (let i = 0; i < pixels.data.length; i += 1) pixels.data[i] = (i * 2654435761) >>> 24;
      context.putImageData(pixels, 0, 0);
      const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/jpeg', 1));
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    const buffer = Buffer.from(original, 'base64');
    expect(buffer.length).toBeGreaterThan(3_000_000);
    // Handed over as a file on disk, as the file chooser would.
    const folder = mkdtempSync(join(tmpdir(), 'velmora-photo-'));
    onTestFinished(() => rmSync(folder, { recursive: true, force: true }));
    const file = join(folder, 'holiday.jpg');
    writeFileSync(file, buffer);
    await page.setInputFiles('input[type="file"]', file);
    await page.waitForSelector('.profile-avatar__image, .profile-hero .set-note--error');
    expect(await page.locator('.profile-hero .set-note--error').count()).toBe(0);
    await page.click('button:has-text("Save changes")');
    await page.waitForSelector('text=Changes saved');

    const user = (await service.call('GET', '/api/dedi/user', undefined, ada.token)).json as { photo: string };
    expect(imageSize(user.photo)).toEqual({ type: 'image/jpeg', width: 256, height: 171 });
    expect(user.photo.length).toBeLessThan(200_000);

    const notes = join(folder, 'notes.txt');
    writeFileSync(notes, 'not a picture\n');
    await page.setInputFiles('input[type="file"]', notes);
    await page.waitForSelector('text=That file is not an image. Choose a JPEG, PNG or other picture.');
    // Nothing the page did was refused by its policy.
    expect(app.browser.problems).toEqual([]);
  }, 120_000);
});
