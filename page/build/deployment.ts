// The deployment values the page is built with. Each comes from one place: the product's identity
// and the chosen deployment's settings under config/ (the same files CMake reads for the native
// side), plus the page's own fixed values in app-config.json.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const pageDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const configDir = join(pageDir, '..', 'config');

export interface Deployment {
  name: string;
  productName: string;
  defaultApiBaseUrl: string;
  fontStyleOrigin: string;
  avatarOrigin: string;
  // The object the document hands the bundle as __APP_CONFIG__.
  appConfig: Record<string, unknown>;
}

// Reads the set(NAME "value" ...) commands of a CMake settings file. Only quoted values are
// taken; comments and other commands are skipped.
export function readCMakeSettings(text: string): Map<string, string[]> {
  const out = new Map<string, string[]>();
  const withoutComments = text
    .split('\n')
    .map((line) => line.replace(/^\s*#.*$/, ''))
    .join('\n');
  const command = /set\(\s*([A-Z0-9_]+)((?:\s+"[^"]*")*)\s*\)/g;
  for (const match of withoutComments.matchAll(command)) {
    const values = [...(match[2] ?? '').matchAll(/"([^"]*)"/g)].map((m) => m[1] ?? '');
    out.set(match[1] ?? '', values);
  }
  return out;
}

function one(settings: Map<string, string[]>, name: string, file: string): string {
  const values = settings.get(name);
  const value = values?.length === 1 ? values[0] : undefined;
  if (!value) throw new Error(`${file}: ${name} must be set to one quoted value`);
  return value;
}

export function readDeployment(name: string = process.env.VELMORA_DEPLOYMENT || 'local'): Deployment {
  if (!/^[a-z0-9-]+$/.test(name)) throw new Error(`unknown deployment '${name}'`);
  const identityFile = join(configDir, 'identity.cmake');
  const deploymentFile = join(configDir, `${name}.cmake`);
  const identity = readCMakeSettings(readFileSync(identityFile, 'utf8'));
  const deployment = readCMakeSettings(readFileSync(deploymentFile, 'utf8'));
  const own = JSON.parse(readFileSync(join(pageDir, 'app-config.json'), 'utf8')) as Record<string, unknown>;
  delete own['//'];

  const productName = one(identity, 'VELMORA_PRODUCT_NAME', identityFile);
  const defaultApiBaseUrl = one(deployment, 'VELMORA_DEFAULT_API_BASE_URL', deploymentFile).replace(/\/$/, '');
  const fontStyleOrigin = one(deployment, 'VELMORA_FONT_STYLE_ORIGIN', deploymentFile).replace(/\/$/, '');
  const avatarOrigin = one(deployment, 'VELMORA_AVATAR_ORIGIN', deploymentFile).replace(/\/$/, '');
  // Only its host is shown (the updates card names where it looks).
  const updateEndpoint = deployment.get('VELMORA_UPDATE_ENDPOINT')?.[0] ?? '';
  return {
    name,
    productName,
    defaultApiBaseUrl,
    fontStyleOrigin,
    avatarOrigin,
    appConfig: {
      projectName: productName,
      projectShortName: productName,
      ...own,
      avatarOrigin,
      ...(updateEndpoint ? { updateEndpoint } : {}),
      apiBaseUrl: defaultApiBaseUrl,
    },
  };
}
