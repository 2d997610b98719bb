// The desktop's handlers for address schemes, replaced by one of the test's own that writes down
// what it was given: the test's defaults come first, so nothing else is ever launched.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function privateHandlers(home, schemes = ['mailto', 'http', 'https']) {
  const data = join(home, 'data');
  const config = join(home, 'config');
  for (const dir of [join(data, 'applications'), config]) mkdirSync(dir, { recursive: true });
  const record = join(home, 'opened.txt');
  const script = join(home, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(data, 'applications', 'velmora-test-mail.desktop'),
    '[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n' +
      `Exec=${script} %u\nMimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`,
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    '[Default Applications]\n' + schemes.map((s) => `x-scheme-handler/${s}=velmora-test-mail.desktop\n`).join(''),
  );
  return {
    record,
    lines: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
  };
}
