import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { announce, announced, installLiveRegions } from './announce';

describe('announce', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('speaks through one polite and one assertive region that are there before any text', () => {
    installLiveRegions();
    const polite = document.querySelector('[data-live="polite"]');
    const assertive = document.querySelector('[data-live="assertive"]');
    expect(polite?.getAttribute('aria-live')).toBe('polite');
    expect(polite?.getAttribute('role')).toBe('status');
    expect(assertive?.getAttribute('aria-live')).toBe('assertive');
    expect(assertive?.getAttribute('role')).toBe('alert');
    installLiveRegions();
    expect(document.querySelectorAll('[data-live]')).toHaveLength(2);
  });

  it('empties the region first, so the same words twice are heard twice, and keeps the last words only', () => {
    announce('Message sent');
    vi.runAllTimers();
    expect(announced()).toBe('Message sent');
    announce('Message sent');
    expect(announced()).toBe('');
    vi.runAllTimers();
    expect(announced()).toBe('Message sent');
    announce('First');
    announce('Second');
    vi.runAllTimers();
    expect(announced()).toBe('Second');
  });

  it('keeps the two regions apart, and says nothing for blank text', () => {
    announce('Could not send', 'assertive');
    announce('3 new messages');
    announce('   ');
    vi.runAllTimers();
    expect(announced('assertive')).toBe('Could not send');
    expect(announced('polite')).toBe('3 new messages');
  });
});
