// The web-font style sheet of the local deployment: the answer to the page's
// `/css2?family=Inter:wght@400;500;600;700&display=swap`, in the shape the public font services give
// (one @font-face per subset and weight, each with its unicode-range), pointing to the font file origin.

export const FAMILY = 'Inter';
export const WEIGHTS = [400, 500, 600, 700] as const;
/**
 * The scripts of the page's languages: English, Azerbaijani and Uzbek need latin and latin-ext; Russian
 * cyrillic; Kazakh cyrillic-ext too (ә, қ, ң, ө, ү, һ). Where two ranges overlap a browser takes the face
 * declared last, so the main subsets come after their extensions.
 */
export const SUBSETS = ['cyrillic-ext', 'cyrillic', 'latin-ext', 'latin'] as const;
const DISPLAYS = new Set(['auto', 'block', 'swap', 'fallback', 'optional']);

export type Subset = (typeof SUBSETS)[number];

/** A request the style sheet service refuses (400), with the reason. */
export class FontRequestError extends Error {}

export interface StylesheetRequest {
  weights: number[];
  display: string | null;
}

/** The file name the font package gives a subset's upright face of one weight. */
export function fontFileName(subset: Subset, weight: number): string {
  return `inter-${subset}-${weight}-normal.woff2`;
}

/** Reads `family=Inter[:wght@W;W...]` and `display=`; other parameters are ignored, as the public services do. */
export function parseStylesheetQuery(query: URLSearchParams): StylesheetRequest {
  const families = query.getAll('family');
  if (families.length !== 1) throw new FontRequestError(`Ask for one family: ${FAMILY}`);
  const match = /^([^:]+)(?::wght@(\d+(?:;\d+)*))?$/.exec(families[0]!.trim());
  if (!match || match[1]!.trim() !== FAMILY) throw new FontRequestError(`Only the ${FAMILY} family is served here`);
  const weights = match[2] ? match[2].split(';').map(Number) : [400];
  for (const weight of weights) {
    if (!(WEIGHTS as readonly number[]).includes(weight))
      throw new FontRequestError(`${FAMILY} is served in weights ${WEIGHTS.join(', ')}`);
  }
  const display = query.get('display');
  if (display !== null && !DISPLAYS.has(display))
    throw new FontRequestError(`display must be one of ${[...DISPLAYS].join(', ')}`);
  return { weights: [...new Set(weights)].sort((a, b) => a - b), display };
}

/** The style sheet for a request; `fileUrl` gives the address of a font file by its name. */
export function stylesheet(
  request: StylesheetRequest,
  ranges: Readonly<Record<Subset, string>>,
  fileUrl: (name: string) => string,
): string {
  const rules: string[] = [];
  for (const weight of request.weights) {
    for (const subset of SUBSETS) {
      const lines = [
        `/* ${subset} */`,
        '@font-face {',
        `  font-family: '${FAMILY}';`,
        '  font-style: normal;',
        `  font-weight: ${weight};`,
        ...(request.display ? [`  font-display: ${request.display};`] : []),
        `  src: url(${fileUrl(fontFileName(subset, weight))}) format('woff2');`,
        `  unicode-range: ${ranges[subset].split(',').join(', ')};`,
        '}',
      ];
      rules.push(lines.join('\n'));
    }
  }
  return `${rules.join('\n')}\n`;
}
