// Starting at login, as the Advanced settings' switch shows and changes it. The state is always
// the desktop entry's own (the user may have removed it by hand), read again after every change.
import { tk } from '../core/locale';
import { setStartAtLogin, startsAtLogin } from '../shell/bridge';

export const START_AT_LOGIN_FAILED = tk('Could not save that setting. Try again.');

export type StartAtLoginState = { kind: 'loading' } | { kind: 'known'; on: boolean } | { kind: 'unavailable' };

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function readStartAtLogin(): Promise<StartAtLoginState> {
  try {
    return { kind: 'known', on: await startsAtLogin() };
  } catch (error) {
    console.error(`velmora: could not read whether the program starts at login: ${textOf(error)}`);
    return { kind: 'unavailable' };
  }
}

// Changes it, then reads what the entry now says. A failed change throws the user's text; the
// state the caller shows is then read again by the caller.
export async function changeStartAtLogin(on: boolean): Promise<StartAtLoginState> {
  try {
    await setStartAtLogin(on);
  } catch (error) {
    console.error(`velmora: could not ${on ? 'turn on' : 'turn off'} starting at login: ${textOf(error)}`);
    throw new Error(START_AT_LOGIN_FAILED);
  }
  return readStartAtLogin();
}
