// The Debian package built from the program's build tree: what it installs and what it declares.
// Unpacked into a scratch root (a real install needs the system's package database).
import { execFile } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { programPath } from './support/desktop.mjs';

const run = promisify(execFile);
const buildDir = dirname(programPath);
const identifier = 'dev.velmora.Dedi';

describe('the Debian package', () => {
  let scratch;
  let deb;
  let root;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'velmora-package-'));
    await run('cpack', ['-G', 'DEB', '-B', scratch, '--config', join(buildDir, 'CPackConfig.cmake')], {
      timeout: 180_000,
      maxBuffer: 16 << 20,
    });
    const name = readdirSync(scratch).find((f) => f.endsWith('.deb'));
    assert.ok(name, 'cpack left no .deb');
    deb = join(scratch, name);
    root = join(scratch, 'root');
    await run('dpkg-deb', ['-x', deb, root]);
  });

  after(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('declares its name, version and the libraries the program links', async () => {
    const field = async (name) => (await run('dpkg-deb', ['--field', deb, name])).stdout.trim();
    assert.equal(await field('Package'), 'velmora-mail');
    assert.equal(await field('Version'), '1.0.4');
    assert.equal(await field('Architecture'), 'amd64');
    const depends = await field('Depends');
    for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsodium23', 'libcurl4', 'libsecret-1-0']) {
      assert.match(
        depends,
        new RegExp(`\\b${library.replace(/[.+]/g, '\\$&')}\\b`),
        `Depends lacks ${library}: ${depends}`,
      );
    }
  });

  it('installs a stripped program, a valid desktop entry and its icon', async () => {
    const program = join(root, 'usr/bin/velmora-dedi');
    accessSync(program, constants.X_OK);
    const sections = (await run('readelf', ['-S', '-W', program], { maxBuffer: 4 << 20 })).stdout;
    assert.doesNotMatch(sections, /\.symtab|\.debug_info/, 'the installed program keeps its symbols');

    const entry = join(root, `usr/share/applications/${identifier}.desktop`);
    await run('desktop-file-validate', [entry]); // fails the test with its complaints
    assert.ok(existsSync(join(root, `usr/share/icons/hicolor/256x256/apps/${identifier}.png`)));
  });

  // Told before asked: the package marks its program as the package manager's to update, so the
  // program never offers to install an update over itself; a copy installed without the package
  // carries no mark.
  it('marks the program as updated by the package manager, which the program reads', async () => {
    assert.ok(existsSync(join(root, 'usr/share/velmora-dedi/packaged-by')), 'the package carries the mark');
    const packaged = await run(join(root, 'usr/bin/velmora-dedi'), ['--updates'], {
      timeout: 10_000,
      env: { ...process.env, VELMORA_DEV_UPDATES: '1' },
    });
    assert.equal(packaged.stdout.trim(), 'updates: by the package manager that installed this copy');

    const prefix = join(scratch, 'prefix');
    await run('cmake', ['--install', buildDir, '--prefix', prefix], { timeout: 60_000 });
    assert.ok(!existsSync(join(prefix, 'share/velmora-dedi/packaged-by')), 'an install by hand carries none');
    // An installed copy of a development build never trusts the development key, even when asked.
    const installed = await run(join(prefix, 'bin/velmora-dedi'), ['--updates'], {
      timeout: 10_000,
      env: { ...process.env, VELMORA_DEV_UPDATES: '1' },
    });
    assert.match(installed.stdout.trim(), /^updates: off \(Updates are off in this development build\.\)$/);
  });
});
