// The Advanced settings card that checks for a new version of the program and installs it. While
// the update downloads, a bar shows how far it has come; installing restarts the program.
import { useState } from 'react';
import { tk, translate, useLocale } from '../core/locale';
import { SettingsCard } from '../ui/blocks';
import { formatBytes } from '../ui/format';
import {
  checkForUpdate,
  describeUpdateError,
  installUpdate,
  PAGE_VERSION,
  UPDATE_INSTALL_FALLBACK,
  updateHost,
  type DownloadEvent,
  type UpdateOffer,
} from './updater';

type Result =
  | { status: 'available'; offer: UpdateOffer }
  | { status: 'up-to-date' }
  // The failure's own text, shown through the page's error texts (with the fallback if empty).
  | { status: 'error'; message: unknown; fallback?: string };

export interface DownloadProgress {
  received: number;
  // Null while the size is unknown (not started, or the server did not say).
  total: number | null;
  finished: boolean;
}

export const NO_PROGRESS: DownloadProgress = { received: 0, total: null, finished: false };

export function nextProgress(progress: DownloadProgress, event: DownloadEvent): DownloadProgress {
  switch (event.event) {
    case 'Started': {
      const length = event.data?.contentLength;
      return {
        received: 0,
        total: typeof length === 'number' && length > 0 ? length : null,
        finished: false,
      };
    }
    case 'Progress': {
      const chunk = event.data?.chunkLength;
      return typeof chunk === 'number' && chunk > 0 ? { ...progress, received: progress.received + chunk } : progress;
    }
    case 'Finished':
      return { ...progress, finished: true };
    default:
      return progress;
  }
}

// Why an available version cannot be installed from here, translated; null when it can.
function cannotInstallOf(result: Result | null): string | null {
  if (result?.status !== 'available' || result.offer.canInstall) return null;
  return describeUpdateError(
    result.offer.cannotInstall ?? '',
    tk('This copy cannot update itself. Update it the way it was installed.'),
  );
}

function noteOf(result: Result | null): { text: string; kind: '' | 'success' | 'error' } {
  if (result === null) return { text: translate('Current version {version}.', { version: PAGE_VERSION }), kind: '' };
  if (result.status === 'up-to-date') {
    return { text: translate("You're on the latest version ({version}).", { version: PAGE_VERSION }), kind: 'success' };
  }
  if (result.status === 'available') {
    const notes = result.offer.body.trim();
    const version = result.offer.version;
    return {
      text: notes
        ? translate('Version {version} is available: {notes}', { version, notes })
        : translate('Version {version} is available.', { version }),
      kind: 'success',
    };
  }
  return { text: describeUpdateError(result.message, result.fallback), kind: 'error' };
}

function DownloadBar({ progress }: { progress: DownloadProgress }) {
  const { received, total, finished } = progress;
  const percent = total !== null ? Math.min(100, Math.round((received / total) * 100)) : null;
  let label: string;
  if (finished) label = translate('Checking the signature and installing…');
  else if (total !== null) {
    label = translate('Downloaded {received} of {total}', {
      received: formatBytes(received),
      total: formatBytes(total),
    });
  } else if (received > 0) label = translate('Downloaded {received}', { received: formatBytes(received) });
  else label = translate('Starting the download…');
  const determinate = finished || percent !== null;
  const width = finished ? 100 : (percent ?? 0);
  return (
    <div className="update-progress">
      <div
        className={determinate ? 'update-progress__track' : 'update-progress__track is-indeterminate'}
        role="progressbar"
        aria-label={translate('Update download')}
        aria-valuemin={0}
        aria-valuemax={100}
        {...(determinate ? { 'aria-valuenow': width } : {})}
        aria-valuetext={label}
      >
        <div className="update-progress__fill" style={determinate ? { width: `${width}%` } : undefined} />
      </div>
      <p className="update-progress__label">{label}</p>
    </div>
  );
}

export function DesktopUpdatesCard() {
  useLocale();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<Result | null>(null);
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);

  const check = async () => {
    setBusy(true);
    setResult(null);
    setOffer(null);
    try {
      const answer = await checkForUpdate();
      setResult(answer);
      if (answer.status === 'available') setOffer(answer.offer);
    } finally {
      setBusy(false);
    }
  };

  const install = async () => {
    if (offer === null) return;
    setBusy(true);
    setProgress(NO_PROGRESS);
    try {
      await installUpdate(offer, (event) => setProgress((p) => nextProgress(p ?? NO_PROGRESS, event)));
      // The program restarts now; the page goes with it.
    } catch (error) {
      setResult({ status: 'error', message: error, fallback: UPDATE_INSTALL_FALLBACK });
      setProgress(null);
      setBusy(false);
    }
  };

  const note = noteOf(result);
  const noteClass = note.kind ? `set-note set-note--${note.kind}` : 'set-note';
  const cannotInstall = cannotInstallOf(result);
  // A copy that cannot update itself is told how instead of being offered the install.
  const button =
    offer !== null && offer.canInstall ? (
      <button type="button" className="btn btn--primary btn--sm" disabled={busy} onClick={() => void install()}>
        {busy ? translate('Installing…') : translate('Install {version}', { version: offer.version })}
      </button>
    ) : (
      <button type="button" className="btn btn--secondary btn--sm" disabled={busy} onClick={() => void check()}>
        {busy ? translate('Checking…') : translate('Check for updates')}
      </button>
    );

  return (
    <SettingsCard
      title={translate('Desktop updates')}
      description={translate('{app} looks for signed releases on {host}. Installing an update restarts the app.', {
        host: updateHost(),
      })}
      hint={
        <>
          <p className={noteClass} role={note.kind === 'error' ? 'alert' : 'status'}>
            {note.text}
          </p>
          {cannotInstall !== null ? <p className="set-note update-how">{cannotInstall}</p> : null}
        </>
      }
      actions={button}
    >
      {progress !== null ? <DownloadBar progress={progress} /> : null}
    </SettingsCard>
  );
}
