// The module matrix of a QR code, computed in the page: the set-up address carries the two-factor
// secret, so it is never handed to an image service.
import { encode } from 'uqr';

// Medium error correction still fits an authenticator address in a small symbol and survives a
// screen's glare; the quiet zone is drawn by the picture, not the matrix.
export const QR_OPTIONS = { ecc: 'M', border: 0 } as const;

export function qrModules(text: string): boolean[][] {
  return encode(text, QR_OPTIONS).data;
}

// One square per dark module, as a single path: "M{x} {y}h1v1h-1z" each.
export function qrPath(modules: boolean[][]): string {
  const parts: string[] = [];
  modules.forEach((row, y) => {
    row.forEach((dark, x) => {
      if (dark) parts.push(`M${x} ${y}h1v1h-1z`);
    });
  });
  return parts.join('');
}
