import { describe, expect, it } from 'vitest';
import {
  appName,
  brandName,
  configValue,
  currency,
  defaultApiBaseUrl,
  dialPrefix,
  downloads,
  imapHost,
  maxAttachmentBytes,
  optionalConfigValue,
  siteBaseUrl,
} from './config';

function withConfig(config: unknown): void {
  window.__APP_CONFIG__ = config;
}

describe('configuration values', () => {
  it.each([
    ['a value is trimmed', { currency: '  GEL ' }, 'GEL'],
    ['a missing key takes the built-in default', {}, 'AZN'],
    ['only spaces count as absent', { currency: '   ' }, 'AZN'],
    ['an unfilled build placeholder counts as absent', { currency: '%VITE_CURRENCY%' }, 'AZN'],
    ['a value that is not text counts as absent', { currency: 42 }, 'AZN'],
    ['percent signs around lower case are a value', { currency: '%gel%' }, '%gel%'],
  ])('%s', (_what, config, expected) => {
    withConfig(config);
    expect(currency()).toBe(expected);
    expect(configValue('currency')).toBe(expected);
  });

  it.each([
    ['no configuration object at all', undefined],
    ['a configuration that is not an object', 'Corvane'],
    ['a list instead of an object', ['Corvane']],
  ])('%s behaves like an empty one', (_what, config) => {
    withConfig(config);
    expect(appName()).toBe('Velmora Dedi');
    expect(brandName()).toBe('Velmora');
    expect(optionalConfigValue('apiBaseUrl')).toBe('');
  });

  it('this deployment names the product', () => {
    withConfig({ projectName: 'Corvane', projectShortName: 'Corvane' });
    expect(appName()).toBe('Corvane');
    expect(brandName()).toBe('Corvane');
  });

  it.each([
    ['995', '+995'],
    ['+995', '+995'],
    ['(995) ', '+995'],
    ['none', '+994'],
    ['', '+994'],
  ])('dial code %j is written %j', (dialCode, expected) => {
    withConfig({ dialCode });
    expect(dialPrefix()).toBe(expected);
  });

  it('keeps only the download links of known platforms that are non-empty texts', () => {
    withConfig({
      downloads: { ios: 'https://apps.example/ios', android: '', macos: 3, windows: ' https://w ', linux: 'x' },
    });
    expect(downloads()).toEqual({ ios: 'https://apps.example/ios', windows: 'https://w' });
    withConfig({ downloads: 'https://apps.example' });
    expect(downloads()).toEqual({});
  });

  it.each([
    ['one trailing slash goes', 'https://corvane.ge/', 'https://corvane.ge'],
    ['only one goes', 'https://corvane.ge//', 'https://corvane.ge/'],
    ['no slash stays as it is', 'https://corvane.ge', 'https://corvane.ge'],
  ])('site address: %s', (_what, apiBaseUrl, expected) => {
    withConfig({ apiBaseUrl });
    expect(siteBaseUrl()).toBe(expected);
  });

  it('the site address falls back to the page origin over http', () => {
    withConfig({});
    expect(siteBaseUrl()).toBe(window.location.origin);
  });

  it('the mail host for other programs falls back to the service host', () => {
    withConfig({});
    expect(imapHost()).toBe(new URL(defaultApiBaseUrl).hostname);
    withConfig({ imapHost: ' imap.corvane.ge ' });
    expect(imapHost()).toBe('imap.corvane.ge');
  });

  it.each([
    ['the deployment value', { maxAttachmentBytes: 10_485_760 }, 10_485_760],
    ['a number written as text', { maxAttachmentBytes: '1048576' }, 1_048_576],
    ['absent: the service limit of 25 MiB', {}, 26_214_400],
    ['zero', { maxAttachmentBytes: 0 }, 26_214_400],
    ['negative', { maxAttachmentBytes: -5 }, 26_214_400],
    ['fractional', { maxAttachmentBytes: 1.5 }, 26_214_400],
    ['not a number', { maxAttachmentBytes: 'lots' }, 26_214_400],
  ])('attachment limit: %s', (_what, config, expected) => {
    withConfig(config);
    expect(maxAttachmentBytes()).toBe(expected);
  });
});
