import { describe, expect, it } from 'vitest';
import { formatBytes } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [1048576 * 250.4, '250 MB'],
    [1073741824, '1.0 GB'],
    [1024 ** 4 * 3, '3.0 TB'],
    // Beyond the last unit the number simply grows.
    [1024 ** 5 * 2, '2048 TB'],
  ])('%s bytes read "%s"', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([undefined, null, Number.NaN, Number.POSITIVE_INFINITY])('%s reads as a dash', (bytes) => {
    expect(formatBytes(bytes)).toBe('—');
  });
});
