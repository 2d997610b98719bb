// Recovery codes as issued: shown once, copied or saved by the user, then forgotten with "I saved
// these codes". They live in the two-factor card's state only.
import { useState } from 'react';
import { translate, useLocale } from '../../core/locale';
import { SettingsCard, SettingsNote } from '../../ui/blocks';
import { recoveryCodesText } from './securityRules';
import { saveTextFile, useCopied } from './secretActions';

export interface RecoveryCodesCardProps {
  codes: string[];
  /** The mailbox they belong to, named in the saved file. */
  email?: string;
  onDone: () => void;
}

export function recoveryCodesFile(codes: readonly string[], email?: string): { name: string; text: string } {
  const heading = email ? translate('Recovery codes for {email}', { email }) : translate('Recovery codes');
  return {
    name: email ? `recovery-codes-${email}.txt` : 'recovery-codes.txt',
    text: `${heading}\n\n${recoveryCodesText(codes)}\n`,
  };
}

export function RecoveryCodesCard({ codes, email, onDone }: RecoveryCodesCardProps) {
  useLocale();
  const { copied, copy } = useCopied();
  const [saveFailed, setSaveFailed] = useState(false);
  const save = () => {
    const file = recoveryCodesFile(codes, email);
    setSaveFailed(!saveTextFile(file.name, file.text));
  };
  return (
    <SettingsCard
      title={translate('Save your recovery codes')}
      description={translate(
        'Each code works once if you lose access to your authenticator. Store them somewhere private; they will not be shown again.',
      )}
      hint={
        saveFailed ? (
          <SettingsNote kind="error">
            {translate('Could not save the codes as a file. Copy them instead.')}
          </SettingsNote>
        ) : undefined
      }
      actions={
        <>
          <button
            type="button"
            className="btn btn--secondary btn--sm"
            onClick={() => void copy(recoveryCodesText(codes))}
          >
            {copied ? translate('Copied') : translate('Copy codes')}
          </button>
          <button type="button" className="btn btn--secondary btn--sm" onClick={save}>
            {translate('Save as text')}
          </button>
          <button type="button" className="btn btn--primary btn--sm" onClick={onDone}>
            {translate('I saved these codes')}
          </button>
        </>
      }
    >
      <ul className="recovery-codes" aria-label={translate('Recovery codes')}>
        {codes.map((code, index) => (
          <li key={index}>
            <code>{code}</code>
          </li>
        ))}
      </ul>
    </SettingsCard>
  );
}
