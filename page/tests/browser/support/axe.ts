// axe-core run inside the page under test. The engine is handed to the page through the devtools
// channel (page.evaluate), which the page's own script policy does not govern, so the page is
// audited as it is served.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export type Impact = 'minor' | 'moderate' | 'serious' | 'critical';

export interface Finding {
  rule: string;
  impact: Impact;
  help: string;
  targets: string[];
  summary: string;
}

export interface AuditOptions {
  // Parts of the document left out (selectors), e.g. a region another check covers.
  exclude?: string[];
}

// Every violation of the WCAG A and AA rules (2.0 to 2.2) and axe's best practices, with the
// elements it names. The message frame's own document is mail, not the page's: not audited.
export async function audit(page: Page, options: AuditOptions = {}): Promise<Finding[]> {
  const loaded = await page.evaluate(() => typeof (window as { axe?: unknown }).axe === 'object');
  if (!loaded) await page.evaluate(axeSource);
  const violations = await page.evaluate(async (exclude) => {
    type Result = {
      id: string;
      impact: string;
      help: string;
      nodes: { target: unknown[]; failureSummary?: string }[];
    };
    const axe = (window as unknown as { axe: { run(ctx: unknown, opts: unknown): Promise<{ violations: Result[] }> } })
      .axe;
    const context = exclude.length > 0 ? { include: [document], exclude: exclude.map((s) => [s]) } : document;
    const result = await axe.run(context, {
      iframes: false,
      resultTypes: ['violations'],
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
    });
    return result.violations.map((v) => ({
      rule: v.id,
      impact: v.impact,
      help: v.help,
      targets: v.nodes.map((n) => n.target.map(String).join(' ')),
      summary: v.nodes[0]?.failureSummary ?? '',
    }));
  }, options.exclude ?? []);
  return violations as Finding[];
}
