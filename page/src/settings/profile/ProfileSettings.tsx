// The Profile tab: photo, display name, profile signature and recovery address. The form starts from
// the user record and starts again whenever the controller hands a new one.
import { useEffect, useRef, useState } from 'react';
import type { User } from '../../../../types/dedi';
import { translate, useLocale } from '../../core/locale';
import { api, type ProfileInput } from '../../api/api';
import { describeError } from '../../api/errors';
import { FormField } from '../../ui/FormField';
import { Icon } from '../../ui/Icon';
import { SettingsCard, SettingsNote } from '../../ui/blocks';
import type { SettingsTabProps } from '../types';
import { PhotoError, photoDataUrl } from './photo';
import { avatarInitial, isDirty, profileValues, type ProfileValues } from './profileForm';

export interface ProfileService {
  updateProfile(profile: ProfileInput): Promise<unknown>;
  refreshSignatures(): Promise<unknown>;
}

const SAVED_NOTE_MS = 2500;

export function ProfileSettings({ user, onSave, service = api }: SettingsTabProps & { service?: ProfileService }) {
  useLocale();
  const [values, setValues] = useState<ProfileValues>(() => profileValues(user));
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [photoError, setPhotoError] = useState('');
  const [readingPhoto, setReadingPhoto] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const savedTimer = useRef<number | null>(null);
  const mounted = useRef(true);

  // A new record from the controller starts the form again.
  const record = profileValues(user);
  useEffect(() => {
    setValues(profileValues(user));
    // Only the four values matter; a new object with the same values keeps what is being typed.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the four values stand for the whole record
  }, [record.name, record.signature, record.photo, record.recoveryEmail]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (savedTimer.current !== null) window.clearTimeout(savedTimer.current);
    };
  }, []);

  const dirty = isDirty(values, user);
  const set = (key: keyof ProfileValues) => (value: string) => setValues((current) => ({ ...current, [key]: value }));

  const choosePhoto = () => fileInput.current?.click();

  const onFile = async (file: File | undefined) => {
    if (!file) return;
    setPhotoError('');
    setReadingPhoto(true);
    try {
      const photo = await photoDataUrl(file);
      if (mounted.current) set('photo')(photo);
    } catch (error) {
      if (mounted.current) {
        setPhotoError(
          error instanceof PhotoError ? error.message : translate('Could not read that picture. Try another file.'),
        );
      }
    } finally {
      if (mounted.current) setReadingPhoto(false);
    }
  };

  const save = async () => {
    if (saving || !dirty) return;
    const sent = { ...values };
    setSaving(true);
    try {
      await service.updateProfile(sent);
      if (!mounted.current) return;
      if (user) onSave({ ...user, ...sent } as User);
      // The profile signature is compose's last fallback; refreshed in the background.
      service.refreshSignatures().catch((error: unknown) => {
        console.error(`velmora: could not refresh the signatures after a profile save: ${describeError(error)}`);
      });
      setSaved(true);
      if (savedTimer.current !== null) window.clearTimeout(savedTimer.current);
      savedTimer.current = window.setTimeout(() => {
        savedTimer.current = null;
        setSaved(false);
      }, SAVED_NOTE_MS);
    } catch (error) {
      console.error(`velmora: could not save the profile: ${describeError(error)}`);
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const email = user?.email ?? '';
  const shownName = values.name.trim() || translate('Your name');
  const foot = saved ? (
    <SettingsNote kind="success">{translate('Changes saved')}</SettingsNote>
  ) : dirty ? (
    translate('You have unsaved changes.')
  ) : (
    translate('Everything is up to date.')
  );

  return (
    <>
      <SettingsCard title={translate('Profile photo')}>
        <div className="profile-hero">
          <button
            type="button"
            className="profile-avatar"
            onClick={choosePhoto}
            aria-label={translate('Upload photo')}
            disabled={readingPhoto}
          >
            {values.photo ? (
              <img className="profile-avatar__image" src={values.photo} alt="" />
            ) : (
              <span className="profile-avatar__initial">{avatarInitial(values.name, email)}</span>
            )}
            <span className="profile-avatar__overlay" aria-hidden="true">
              <Icon name="camera" />
            </span>
          </button>
          <div className="profile-hero__text">
            <p className="profile-hero__name">{shownName}</p>
            <p className="profile-hero__email">{email}</p>
            <p className="profile-hero__chips">
              {user?.isAdmin ? <span className="chip chip--accent">{translate('Administrator')}</span> : null}
              <span className="chip chip--muted">{translate('Mailbox')}</span>
            </p>
            <div className="profile-hero__actions">
              <button
                type="button"
                className="btn btn--secondary btn--sm"
                onClick={choosePhoto}
                disabled={readingPhoto}
              >
                {translate('Upload photo')}
              </button>
              {values.photo ? (
                <button type="button" className="btn btn--ghost btn--sm" onClick={() => set('photo')('')}>
                  {translate('Remove')}
                </button>
              ) : null}
            </div>
            {photoError ? <SettingsNote kind="error">{photoError}</SettingsNote> : null}
          </div>
          <input
            ref={fileInput}
            type="file"
            accept="image/*"
            hidden
            onChange={(event) => {
              const input = event.currentTarget;
              void onFile(input.files?.[0]);
              input.value = '';
            }}
          />
        </div>
      </SettingsCard>

      <SettingsCard
        title={translate('Profile details')}
        hint={foot}
        actions={
          <button
            type="button"
            className="btn btn--primary btn--sm"
            disabled={saving || !dirty}
            onClick={() => void save()}
          >
            {saving ? translate('Saving…') : translate('Save changes')}
          </button>
        }
      >
        <FormField
          className="profile-section"
          label={translate('Display name')}
          hint={translate("Shown alongside your address in recipients' inboxes.")}
          hintBefore
        >
          {(control) => (
            <input
              {...control}
              className="input"
              value={values.name}
              placeholder={translate('Your name')}
              autoComplete="name"
              onChange={(event) => set('name')(event.currentTarget.value)}
            />
          )}
        </FormField>
        <FormField
          className="profile-section"
          label={translate('Email signature')}
          hint={translate('Appended to the bottom of the messages you compose.')}
          hintBefore
        >
          {(control) => (
            <textarea
              {...control}
              className="input input--textarea"
              rows={5}
              value={values.signature}
              placeholder={translate('Best regards,\nYour Name')}
              onChange={(event) => set('signature')(event.currentTarget.value)}
            />
          )}
        </FormField>
        <FormField
          className="profile-section"
          label={translate('Recovery email')}
          hint={translate(
            'If you forget your mailbox password, we send a reset link to this address. Use a different mailbox you can access.',
          )}
          hintBefore
        >
          {(control) => (
            <input
              {...control}
              className="input"
              type="email"
              value={values.recoveryEmail}
              placeholder="name@example.com"
              autoComplete="email"
              onChange={(event) => set('recoveryEmail')(event.currentTarget.value)}
            />
          )}
        </FormField>
      </SettingsCard>
    </>
  );
}
