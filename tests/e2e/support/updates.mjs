// A local update server for the program's updater: the release manifest on the local deployment's
// update endpoint and the archives it names, signed as minisign signs (prehashed "ED" form) with
// the local deployment's development key (tests/native/fixtures/updater/local-signing-key.txt).
// A release's trusted comment states what was signed, as the maker's signing tool writes it:
// "version=… target=… file=velmora-dedi sha256=…". The program updates only when told to
// (VELMORA_DEV_UPDATES=1 in its environment), since the key and the endpoint are for tests.
import { createHash, createPrivateKey, sign } from 'node:crypto';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './desktop.mjs';

function setting(text, name) {
  const match = new RegExp(`set\\(${name}\\s+"([^"]+)"\\)`).exec(text);
  if (!match) throw new Error(`config/local.cmake has no ${name}`);
  return match[1];
}

// The update endpoint and public key the program is built with, and the key's secret half.
export function localUpdateSettings() {
  const text = readFileSync(join(repoRoot, 'config', 'local.cmake'), 'utf8');
  const endpoint = new URL(setting(text, 'VELMORA_UPDATE_ENDPOINT'));
  const publicFile = Buffer.from(setting(text, 'VELMORA_UPDATE_PUBLIC_KEY').replace(/\s+/g, ''), 'base64').toString();
  const publicKey = Buffer.from(publicFile.split('\n')[1].trim(), 'base64'); // "Ed" | key id | key
  const fixture = readFileSync(
    join(repoRoot, 'tests', 'native', 'fixtures', 'updater', 'local-signing-key.txt'),
    'utf8',
  );
  const secret = Buffer.from(
    fixture
      .split('\n')
      .filter((l) => l.trim() && !l.startsWith('#'))
      .pop(),
    'base64',
  );
  if (secret.length !== 64 || !secret.subarray(32).equals(publicKey.subarray(10))) {
    throw new Error('the local signing key does not match the configured public key');
  }
  const privateKey = createPrivateKey({
    format: 'jwk',
    key: {
      kty: 'OKP',
      crv: 'Ed25519',
      d: secret.subarray(0, 32).toString('base64url'),
      x: secret.subarray(32).toString('base64url'),
    },
  });
  return { endpoint, keyId: publicKey.subarray(2, 10), privateKey };
}

// This machine's entry in the manifest's "platforms", as the program names its own.
export const localTarget = `linux-${{ x64: 'x86_64', arm64: 'aarch64', riscv64: 'riscv64' }[process.arch] ?? process.arch}`;

// What a release's signature states: its version, its target and the file's checksum.
export function releaseComment(data, { version, target = localTarget }) {
  const sha256 = createHash('sha256').update(data).digest('hex');
  return `version=${version} target=${target} file=velmora-dedi sha256=${sha256}`;
}

// The .minisig text of a release of `data` at `version` (for `target`).
export function signRelease(data, settings, release) {
  return minisign(data, settings, releaseComment(data, release));
}

// The .minisig text of `data`.
export function minisign(data, { keyId, privateKey }, trustedComment = `timestamp:${Math.floor(Date.now() / 1000)}`) {
  const digest = createHash('blake2b512').update(data).digest();
  const signature = sign(null, digest, privateKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), privateKey);
  return [
    'untrusted comment: signature from the local development key',
    Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64'),
    `trusted comment: ${trustedComment}`,
    global.toString('base64'),
    '',
  ].join('\n');
}

// Serves `release()` ({version, notes, archive, signature, target?}, or null for 204 No Content)
// at the endpoint's path and its archive beside it; every request is recorded in `.requests`.
export async function startUpdateServer(settings, release) {
  const archivePath = settings.endpoint.pathname.replace(/[^/]+$/, 'velmora-dedi');
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    const current = release();
    if (req.url === settings.endpoint.pathname) {
      if (!current) return res.writeHead(204).end();
      const manifest = {
        version: current.version,
        notes: current.notes ?? '',
        pub_date: '2026-12-16T12:00:00Z',
        platforms: {
          [current.target ?? localTarget]: {
            url: `${settings.endpoint.origin}${archivePath}`,
            signature: Buffer.from(current.signature).toString('base64'),
          },
        },
      };
      return res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
    }
    if (req.url === archivePath && current) {
      return res
        .writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': current.archive.length })
        .end(current.archive);
    }
    res.writeHead(404).end();
  });
  await /** @type {Promise<void>} */ (
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(Number(settings.endpoint.port), settings.endpoint.hostname, resolve);
    })
  );
  return { server, requests, close: () => new Promise((r) => server.close(r)) };
}
