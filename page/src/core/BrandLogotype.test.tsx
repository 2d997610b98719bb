import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BrandLogotype } from './BrandLogotype';

describe('BrandLogotype', () => {
  it.each([
    [
      "this deployment's images and name",
      { projectName: 'Corvane', logotype: '/img/corvane.svg', logotypeDark: '/img/corvane-light.svg' },
      {},
      'brand-logotype',
      '/img/corvane.svg',
      '/img/corvane-light.svg',
      'Corvane',
    ],
    [
      'the built-in images',
      {},
      { className: 'login__logo', alt: 'Home' },
      'brand-logotype login__logo',
      '/img/logotype.svg',
      '/img/logotype-light.svg',
      'Home',
    ],
  ])('%s', (_what, config, props, classes, light, dark, alt) => {
    window.__APP_CONFIG__ = config;
    const { container } = render(<BrandLogotype {...props} />);
    const span = container.firstElementChild as HTMLElement;
    expect(span.className).toBe(classes);
    const [forLight, forDark] = [...span.querySelectorAll('img')];
    expect(forLight?.className).toBe('brand-logotype__for-light');
    expect(forLight?.getAttribute('src')).toBe(light);
    expect(forDark?.className).toBe('brand-logotype__for-dark');
    expect(forDark?.getAttribute('src')).toBe(dark);
    for (const img of [forLight, forDark]) {
      expect(img?.getAttribute('alt')).toBe(alt);
      expect(img?.getAttribute('draggable')).toBe('false');
    }
  });
});
