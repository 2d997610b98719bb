// Fills the document's build placeholders: the product name, the deployment's __APP_CONFIG__,
// the head boot script (kept as its own file so that tests can run it) and the font service's
// style sheet. The packer hashes the inline scripts as they come out of here.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import type { Deployment } from './deployment.ts';

const pageDir = join(dirname(fileURLToPath(import.meta.url)), '..');

// JSON that cannot end the script element it sits in.
export function scriptSafeJson(value: unknown): string {
  return JSON.stringify(value)
    .replace(/</g, '\\u003c')
    .replace(/>/g, '\\u003e')
    .replace(/\u2028/g, '\\u2028')
    .replace(/\u2029/g, '\\u2029');
}

export function headBootScript(): string {
  const text = readFileSync(join(pageDir, 'boot', 'head-boot.js'), 'utf8');
  return text
    .split('\n')
    .filter((line) => !line.trim().startsWith('//'))
    .join('\n')
    .trim();
}

export function fontStylesheetUrl(deployment: Deployment): string {
  return `${deployment.fontStyleOrigin}/css2?family=Inter:wght@400;500;600;700&display=swap`;
}

export function fillDocument(html: string, deployment: Deployment): string {
  const values: Record<string, string> = {
    VELMORA_PRODUCT_NAME: deployment.productName.replace(/[<&]/g, ''),
    VELMORA_APP_CONFIG: scriptSafeJson(deployment.appConfig),
    VELMORA_HEAD_BOOT: headBootScript(),
    VELMORA_FONT_STYLESHEET: fontStylesheetUrl(deployment).replace(/&/g, '&amp;'),
  };
  return html.replace(/%(VELMORA_[A-Z_]+)%/g, (whole, name: string) => {
    const value = values[name];
    if (value === undefined) throw new Error(`index.html: unknown placeholder ${whole}`);
    return value;
  });
}

export function pageDocument(deployment: Deployment): Plugin {
  return {
    name: 'velmora-page-document',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => fillDocument(html, deployment),
    },
  };
}
