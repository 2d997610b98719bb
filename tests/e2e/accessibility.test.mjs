// The real program as a screen reader and a keyboard user meet it: on a desktop with an
// accessibility bus (at-spi2-core on the test's own session bus), the tree the web view exposes
// holds the message list with its rows named by sender, subject, time and read state, the reading
// pane and its titled message frame, and the compose fields with their names and roles; and keys
// from the real keyboard (xdotool) move between the panels with F6, along the rows with the
// arrows, open a message with Enter and start a reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { findWindow, programPath, repoRoot, sleep, startDesktop, waitFor } from './support/desktop.mjs';
import { defaultServicePort, startService } from './support/services.mjs';
import { startDriver } from './support/webdriver.mjs';
import { keepSession } from './support/session.mjs';

const run = promisify(execFile);
const outDir = join(repoRoot, 'tests', 'e2e', 'out');
const treeReader = join(repoRoot, 'tests', 'e2e', 'support', 'atspi_tree.py');
const ADA = { email: 'ada@corvane.test', password: 'demo-ada-2026' };

let desktop;
before(async () => {
  desktop = await startDesktop({ accessibility: true });
});
after(async () => {
  await desktop?.stop();
});

// The program's objects on the accessibility bus, as {depth, role, name, states} in tree order.
async function readTree(name) {
  const { stdout } = await run('/usr/bin/python3', [treeReader, 'velmora-dedi'], {
    env: desktop.env,
    timeout: 60_000,
    maxBuffer: 64 * 1024 * 1024,
  });
  const nodes = stdout
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  mkdirSync(outDir, { recursive: true });
  writeFileSync(
    join(outDir, `atspi-${name}.txt`),
    nodes
      .map((n) => `${'  '.repeat(n.depth ?? 0)}${n.role ?? '?'} "${n.name ?? ''}" ${(n.states ?? []).join(',')}`)
      .join('\n') + '\n',
  );
  return nodes;
}

// The objects under the first one that `match` finds (its subtree, without it).
function subtree(nodes, match) {
  const at = nodes.findIndex(match);
  if (at < 0) return null;
  const out = [];
  for (let i = at + 1; i < nodes.length && nodes[i].depth > nodes[at].depth; i++) out.push(nodes[i]);
  return { node: nodes[at], children: out };
}

const describe = (nodes) => `see tests/e2e/out (${nodes.length} objects)`;

test(
  'a screen reader finds the list rows, the reading pane and the compose fields; the keyboard moves between them',
  { timeout: 240000 },
  async () => {
    const service = await startService(desktop, ['--port', String(defaultServicePort())]);
    const driver = await startDriver(desktop);
    const session = await driver.newSession(programPath, ['--automation']);
    try {
      await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__velmora"), {
        what: 'the page',
        timeoutMs: 30000,
      });
      const ada = await service.signIn(ADA.email, ADA.password);
      await keepSession(session, service, ada);
      const win = await waitFor(() => findWindow(desktop).then((w) => w?.viewable && w), { what: 'the window' });
      await waitFor(
        () => session.execute(`return document.querySelectorAll('.email-row').length > 3;`).catch(() => false),
        {
          what: 'the message list',
          timeoutMs: 30000,
        },
      );
      const rows = await session.execute(
        `return [...document.querySelectorAll('.email-row')].slice(0, 3).map((row) => ({
         subject: row.querySelector('.email-row__subject')?.textContent ?? '',
         unread: row.classList.contains('is-unread'),
       }));`,
      );

      // The list as the bus shows it: a list named for its folder, whose items hold a button named
      // with the row's sender, time, subject and read state.
      let nodes = await readTree('list');
      const list = subtree(nodes, (n) => n.role === 'list' && n.name === 'Inbox');
      assert.ok(list, `a list named Inbox: ${describe(nodes)}`);
      const items = list.children.filter((n) => n.role === 'list item' && n.depth === list.node.depth + 1);
      assert.ok(items.length >= 3, `the rows as list items: ${items.length}`);
      for (const row of rows) {
        const button = list.children.find((n) => n.role === 'push button' && n.name.includes(row.subject));
        assert.ok(button, `a button named with "${row.subject}": ${describe(nodes)}`);
        assert.equal(button.name.includes('Unread message'), row.unread, `read state in "${button.name}"`);
      }

      // Keys from the keyboard: F6 into the list, Down to the second row, Enter opens it.
      const press = (...keys) =>
        run('xdotool', ['key', '--delay', '120', ...keys], {
          env: desktop.env,
        });
      await run('xdotool', ['windowactivate', '--sync', win.id], {
        env: desktop.env,
      }).catch(() => {});
      await session.execute(`document.activeElement?.blur(); return true;`);
      const focused = () =>
        session.execute(
          `const e = document.activeElement;
         return e ? { region: e.closest('[data-region]')?.dataset.region ?? '', index: e.closest('.email-row')?.dataset.index ?? null,
                      classes: String(e.className), label: e.getAttribute('aria-label') ?? e.textContent.trim() } : null;`,
        );
      let where = null;
      for (let i = 0; i < 3 && !(where?.region === 'list' && where.index !== null); i++) {
        await press('F6');
        await sleep(200);
        where = await focused();
      }
      assert.equal(where?.region, 'list', `F6 reaches the list: ${JSON.stringify(where)}`);
      const start = Number(where.index);
      await press('Down');
      await waitFor(async () => Number((await focused())?.index) === start + 1, { what: 'Down to the next row' });
      const subject = await session.execute(
        `return document.activeElement.closest('.email-row').querySelector('.email-row__subject').textContent;`,
      );
      await press('Return');
      await waitFor(
        () =>
          session.execute(
            `return !!document.querySelector('.reading-toolbar') && !!document.querySelector('.email-frame');`,
          ),
        {
          what: 'the message open',
        },
      );

      // The reading pane on the bus: the main landmark named by the subject, the toolbar with its
      // named buttons (a menu's button is a combo box there), and the message frame with its title.
      await sleep(500);
      nodes = await readTree('reading');
      const pane = subtree(nodes, (n) => n.role === 'landmark' && n.name === subject);
      assert.ok(pane, `the reading pane named "${subject}": ${describe(nodes)}`);
      const toolbar = subtree(nodes, (n) => n.role === 'tool bar' && n.name === 'Message actions');
      assert.ok(toolbar, `the toolbar: ${describe(nodes)}`);
      const buttons = new Set(['push button', 'combo box', 'toggle button']);
      for (const name of ['Reply', 'Reply all', 'Forward', 'Delete', 'Move', 'More', 'Previous', 'Next']) {
        assert.ok(
          toolbar.children.some((n) => buttons.has(n.role) && n.name === name),
          `a button named "${name}" in the toolbar`,
        );
      }
      assert.ok(
        pane.children.some((n) => n.role === 'document web' && n.name === subject),
        `the message frame's document titled "${subject}": ${describe(nodes)}`,
      );

      // F6 to the reading pane and r: the reply opens; the compose fields on the bus.
      for (let i = 0; i < 3 && (await focused())?.region !== 'main'; i++) await press('F6');
      assert.equal((await focused())?.region, 'main');
      await press('r');
      await waitFor(() => session.execute(`return !!document.querySelector('.compose-pane');`), { what: 'the reply' });
      await sleep(500);
      nodes = await readTree('compose');
      // The pane is a region named for what it writes; the recipients are a combo box (they offer
      // addresses), the subject and the text are entries, all editable.
      const compose = subtree(nodes, (n) => n.role === 'landmark' && n.name === 'Reply');
      assert.ok(compose, `the reply's region: ${describe(nodes)}`);
      for (const [name, roles] of [
        ['To', ['combo box', 'entry']],
        ['Subject', ['entry']],
        ['Message', ['entry']],
      ]) {
        assert.ok(
          compose.children.some((n) => roles.includes(n.role) && n.name === name && n.states.includes('editable')),
          `an editable field named "${name}": ${describe(nodes)}`,
        );
      }
      // The live regions are in the document from the start, empty.
      assert.ok(
        nodes.some((n) => n.role === 'status bar') && nodes.some((n) => n.role === 'notification'),
        'the live regions',
      );
      assert.ok(
        compose.children.some((n) => n.role === 'push button' && n.name === 'Send'),
        'the Send button',
      );
      await run('import', ['-window', win.id, join(outDir, 'accessibility-reply.png')], { env: desktop.env }).catch(
        () => {},
      );
    } finally {
      await session.close();
    }
  },
);
