// The document the build produces from index.html and the deployment's settings.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readCMakeSettings, readDeployment } from './deployment';
import { fillDocument, scriptSafeJson } from './html-plugin';

const root = process.cwd();

describe('deployment settings', () => {
  it('reads quoted set() values, single and listed, and skips comments', () => {
    const settings = readCMakeSettings(
      ['# set(IGNORED "x")', 'set(ONE "a")', 'set(MANY', '  "b"', '  "c")', 'set(EMPTY "")'].join('\n'),
    );
    expect(settings.get('ONE')).toEqual(['a']);
    expect(settings.get('MANY')).toEqual(['b', 'c']);
    expect(settings.get('EMPTY')).toEqual(['']);
    expect(settings.has('IGNORED')).toBe(false);
  });

  it.each([
    ['local', 'http://127.0.0.1:8787', 'http://127.0.0.1:8793', 'http://127.0.0.1:8795'],
    ['production', 'https://corvane.ge', 'https://fonts.googleapis.com', 'https://www.gravatar.com'],
  ])('the %s deployment', (name, api, font, avatars) => {
    const deployment = readDeployment(name);
    expect(deployment.defaultApiBaseUrl).toBe(api);
    expect(deployment.fontStyleOrigin).toBe(font);
    expect(deployment.appConfig).toMatchObject({
      projectName: 'Corvane',
      projectShortName: 'Corvane',
      locales: 'en,az,ka,ru,uz,kk',
      logotype: '/img/corvane.svg',
      logotypeDark: '/img/corvane-light.svg',
      currency: 'GEL',
      tenant: 'ge',
      dialCode: '995',
      phoneCountry: 'GE',
      apiBaseUrl: api,
      avatarOrigin: avatars,
      downloads: {},
    });
    expect(deployment.appConfig).not.toHaveProperty('//');
  });

  it('refuses a deployment name that could name another file', () => {
    expect(() => readDeployment('../identity')).toThrow("unknown deployment '../identity'");
  });
});

describe('the document', () => {
  const html = fillDocument(readFileSync(join(root, 'index.html'), 'utf8'), readDeployment('production'));

  it('fills every placeholder', () => {
    expect(html).not.toMatch(/%VELMORA_[A-Z_]+%/);
    expect(html).toContain('<title>Corvane</title>');
    expect(html).toContain(
      '<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700&amp;display=swap" media="print" data-velmora-font />',
    );
    expect(html).toContain('<div id="root"></div>');
  });

  it('sets the configuration first, then the boot script, each with a script nonce marker', () => {
    const scripts = [...html.matchAll(/<script nonce="__VELMORA_SCRIPT_NONCE__">([\s\S]*?)<\/script>/g)].map((m) =>
      (m[1] ?? '').trim(),
    );
    expect(scripts).toHaveLength(2);
    expect(scripts[0]).toMatch(/^window\.__APP_CONFIG__ = \{.*"apiBaseUrl":"https:\/\/corvane\.ge"\};$/);
    expect(scripts[1]).toContain("getItem('velmora-theme')");
    // A style nonce would make the policy refuse every inline style of the mail frame.
    expect(html).not.toContain('__VELMORA_STYLE_NONCE__');
  });

  it('cannot be broken out of by a configuration value', () => {
    expect(scriptSafeJson({ a: '</script><script>alert(1)</script>' })).not.toContain('</script>');
    expect(JSON.parse(scriptSafeJson({ a: '</script>\u2028' }))).toEqual({ a: '</script>\u2028' });
  });
});
