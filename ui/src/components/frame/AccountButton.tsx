// The title bar's account button: the signed-in user's avatar and handle, or "Anmelden".
// Either way a click opens the account sheet.
import { signedInUser } from '../../lib/account';
import { useAppStore } from '../../store/appStore';
import { Avatar } from '../common/Avatar';
import { Icon } from '../common/Icon';

export function AccountButton() {
  const account = useAppStore((s) => s.account);
  const setAccountSheetOpen = useAppStore((s) => s.setAccountSheetOpen);
  const user = signedInUser(account);
  return (
    <button
      type="button"
      className="account-button"
      title={user ? `Account — @${user.handle}` : 'Anmelden (optional)'}
      onClick={() => setAccountSheetOpen(true)}
    >
      {user ? (
        <>
          <Avatar fullName={user.full_name} size={22} />
          <span>@{user.handle}</span>
        </>
      ) : (
        <>
          <Icon name="person" size={15} />
          <span>Anmelden</span>
        </>
      )}
    </button>
  );
}
